#pragma once

#include <cstdint>
#include <memory>

#include "app/backend/services/automation/automation.h"
#include "app/backend/services/automation/standin/standin_model.h"

// The automation objects of the stand-in applications, reached from the application object
// by the same member names as in WPS Presentation and PowerPoint.
namespace tavlo::standin {

automation::ObjectPtr make_application_object(std::shared_ptr<StandinModel> model,
                                              std::shared_ptr<AppState> app);
automation::ObjectPtr make_presentation_object(std::shared_ptr<StandinModel> model,
                                               std::shared_ptr<AppState> app,
                                               std::shared_ptr<PresentationState> presentation);
automation::ObjectPtr make_slides_object(std::shared_ptr<StandinModel> model,
                                         std::shared_ptr<AppState> app,
                                         std::shared_ptr<PresentationState> presentation);
automation::ObjectPtr make_document_windows_object(std::shared_ptr<StandinModel> model,
                                                   std::shared_ptr<AppState> app,
                                                   std::shared_ptr<PresentationState> presentation);
// show_id ties the window to one run of a show, and the object counts as gone once that show is
// over.
automation::ObjectPtr make_slide_show_window_object(std::shared_ptr<StandinModel> model,
                                                    std::shared_ptr<AppState> app,
                                                    std::shared_ptr<PresentationState> presentation,
                                                    std::uint64_t show_id);

}  // namespace tavlo::standin
