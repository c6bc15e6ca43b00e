#pragma once

#include <string>

namespace tavlo::wintest {

// Runs this program as the local COM server of "Kwpp.Application", as an installed WPS
// Presentation is started by CoCreateInstance: it registers its class factory, serves one
// fake office until every client reference is gone (60 s at most), then writes a line
// "visible=<0|1> references=<n>" to `report_path` and returns the exit status.
int serve_office(const std::wstring& report_path);

}  // namespace tavlo::wintest
