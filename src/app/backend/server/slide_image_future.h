#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavlo {

// What a slide-picture request gets back: the JPEG bytes, or the error text.
struct SlideImageResult {
    bool ok = false;
    std::string bytes;  // when ok
    std::string error;  // when not ok

    static SlideImageResult success(std::string jpeg_bytes) {
        return {true, std::move(jpeg_bytes), {}};
    }
    static SlideImageResult failure(std::string text) { return {false, {}, std::move(text)}; }
};

class FutureAlreadySettled : public std::logic_error {
  public:
    FutureAlreadySettled() : std::logic_error("one-shot future is already settled") {}
};

// Settled exactly once, on the worker thread; awaited on the server thread by one
// coroutine without blocking its io_context, or waited for from a plain thread.
class SlideImageFuture {
  public:
    SlideImageFuture() = default;
    SlideImageFuture(const SlideImageFuture&) = delete;
    SlideImageFuture& operator=(const SlideImageFuture&) = delete;

    // Both throw FutureAlreadySettled when the future already holds a result.
    void set_result(std::string jpeg_bytes);
    void set_error(std::string text);

    bool is_settled() const;

    // Blocks the calling thread; nullopt when the timeout passes first.
    std::optional<SlideImageResult> wait_for(std::chrono::milliseconds timeout) const;

    // Suspends the calling coroutine until settled; cancellable (for example by racing it
    // against a timer with asio's awaitable operators).
    boost::asio::awaitable<SlideImageResult> async_wait();

  private:
    using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code,
                                                                       SlideImageResult)>;

    void settle(SlideImageResult result);

    mutable std::mutex mutex_;
    mutable std::condition_variable settled_;
    std::optional<SlideImageResult> result_;
    // Made by the first async waiter, on its executor; the settler sends into it.
    std::unique_ptr<Channel> channel_;
};

}  // namespace tavlo
