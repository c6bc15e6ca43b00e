#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace tavlo {

// Unbounded FIFO shared between threads. Records are moved in and out, never copied,
// so a photo or a slide picture crosses threads without a second copy of its bytes.
template <class T>
class ThreadSafeQueue {
  public:
    void put(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        item_added_.notify_one();
    }

    std::optional<T> try_take() {
        std::lock_guard lock(mutex_);
        return pop_front_locked();
    }

    // Returns as soon as a record is there; the timeout is only the longest wait.
    std::optional<T> take_for(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(mutex_);
        item_added_.wait_for(lock, timeout, [this] { return !items_.empty(); });
        return pop_front_locked();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    std::optional<T> pop_front_locked() {
        if (items_.empty()) {
            return std::nullopt;
        }
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        return item;
    }

    mutable std::mutex mutex_;
    std::condition_variable item_added_;
    std::deque<T> items_;
};

}  // namespace tavlo
