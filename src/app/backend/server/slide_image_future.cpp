/*
 * Hands one slide result from the settling thread to its waiters. A blocking thread waits on the
 * condition variable, and a coroutine waits on a one-slot channel. The mutex guards both result_
 * and channel_, so a settle and a waiter's set-up never interleave.
 */
#include "slide_image_future.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace tavlo {

void SlideImageFuture::set_result(std::string jpeg_bytes) {
    settle(SlideImageResult::success(std::move(jpeg_bytes)));
}

void SlideImageFuture::set_error(std::string text) {
    settle(SlideImageResult::failure(std::move(text)));
}

// result_ keeps a copy for later checks and for blocking waiters, while the original moves into
// the channel; notify runs after the lock is released.
void SlideImageFuture::settle(SlideImageResult result) {
    {
        std::lock_guard lock(mutex_);
        if (result_) {
            throw FutureAlreadySettled();
        }
        result_ = result;
        if (channel_) {
            // Capacity 1 and a single settle: this never finds the channel full.
            channel_->try_send(boost::system::error_code{}, std::move(result));
        }
    }
    settled_.notify_all();
}

bool SlideImageFuture::is_settled() const {
    std::lock_guard lock(mutex_);
    return result_.has_value();
}

std::optional<SlideImageResult> SlideImageFuture::wait_for(
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wake-ups; on timeout result_ is still empty and nullopt is
    // returned.
    settled_.wait_for(lock, timeout, [this] { return result_.has_value(); });
    return result_;
}

// Checking result_ and creating the channel under one lock leaves two cases: a settle that came
// first is returned here, and a later one finds the channel and sends into it.
boost::asio::awaitable<SlideImageResult> SlideImageFuture::async_wait() {
    auto executor = co_await boost::asio::this_coro::executor;
    Channel* channel = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (result_) {
            co_return *result_;
        }
        if (!channel_) {
            channel_ = std::make_unique<Channel>(executor, 1);
        }
        channel = channel_.get();
    }
    // The receive runs outside the lock so the settler can take it; a cancelled receive comes back
    // as an error code and is rethrown as system_error.
    auto [error, result] =
        co_await channel->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) {
        throw boost::system::system_error(error);
    }
    co_return result;
}

}  // namespace tavlo
