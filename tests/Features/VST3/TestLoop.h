// A small poll(2) event loop standing in for the app's, behind the host library's loop seam.
#pragma once

#include "Features/VST3/Host/VST3Host.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <tuple>
#include <vector>

// Lets a test drive the host library's timers, descriptors and posted calls by hand, on the thread
// that calls turn(). api() hands out a table of functions whose context is this object, so the
// object must outlive the table's use. A turn runs posted calls first, then the callbacks of
// readable descriptors, then due timers. Only the posted queue has a mutex, so posts may come from
// another thread, while adding and removing belong on the thread that turns the loop.
class TestLoop {
public:
    struct Size {
        void* parent;
        int width;
        int height;
    };

    vst3_host_loop api() {
        vst3_host_loop loop{};
        loop.context = this;
        loop.watch_fd = [](void* self, int fd, void (*cb)(void*, int), void* ctx) -> uint64_t {
            auto* l = static_cast<TestLoop*>(self);
            // Descriptors and timers draw ids from one counter that starts at 1, so remove can
            // search both lists by id alone and 0 is not handed out.
            l->watches_.push_back({++l->nextId_, fd, cb, ctx});
            return l->nextId_;
        };
        loop.add_timer = [](void* self, uint64_t ms, void (*cb)(void*), void* ctx) -> uint64_t {
            auto* l = static_cast<TestLoop*>(self);
            l->timers_.push_back({++l->nextId_, ms, cb, ctx, Clock::now() + std::chrono::milliseconds(ms)});
            return l->nextId_;
        };
        loop.remove = [](void* self, uint64_t id) {
            auto* l = static_cast<TestLoop*>(self);
            std::erase_if(l->watches_, [id](const Watch& w) { return w.id == id; });
            std::erase_if(l->timers_, [id](const Timer& t) { return t.id == id; });
        };
        loop.post = [](void* self, void (*fn)(void*), void* ctx) {
            auto* l = static_cast<TestLoop*>(self);
            std::lock_guard guard(l->postMutex_);
            l->posted_.emplace_back(fn, ctx);
        };
        loop.set_parent_size = [](void* self, void* parent, int width, int height) {
            static_cast<TestLoop*>(self)->sizes.push_back({parent, width, height});
        };
        return loop;
    }

    // One turn: the calls posted before it, then due timers and readable descriptors.
    void turn(int timeoutMs = 0) {
        std::deque<std::pair<void (*)(void*), void*>> calls;
        {
            std::lock_guard guard(postMutex_);
            // Swapping the queue out lets the callbacks run without the lock and post again; what
            // they post waits for the next turn.
            calls.swap(posted_);
        }
        for (auto& [fn, ctx] : calls) fn(ctx);
        std::vector<pollfd> fds;
        std::vector<uint64_t> ids;
        for (const auto& w : watches_) {
            fds.push_back({w.fd, POLLIN, 0});
            ids.push_back(w.id);
        }
        // With no descriptors this is a plain sleep, and a timer that falls due meanwhile waits
        // until poll returns.
        poll(fds.data(), fds.size(), timeoutMs);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            // An earlier callback may have removed this registration or moved the vector's
            // storage, so the id is looked up again.
            const auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.id == ids[i]; });
            if (it != watches_.end()) it->callback(it->context, it->fd);
        }
        const auto now = Clock::now();
        std::vector<uint64_t> due;
        for (const auto& t : timers_)
            if (t.next <= now) due.push_back(t.id);
        for (const uint64_t id : due) {
            const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == id; });
            if (it == timers_.end()) continue;
            // Set before the call, since the callback may remove its own timer and leave the
            // iterator dangling. Counting from now means a 10 ms timer seen 35 ms late fires once,
            // without catching up.
            it->next = now + std::chrono::milliseconds(it->interval);
            it->callback(it->context);
        }
    }

    void runFor(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) turn(5);
    }

    size_t registered() const { return watches_.size() + timers_.size(); }
    size_t pendingPosts() {
        std::lock_guard guard(postMutex_);
        return posted_.size();
    }

    std::vector<Size> sizes;

private:
    using Clock = std::chrono::steady_clock;
    struct Watch {
        uint64_t id;
        int fd;
        void (*callback)(void*, int);
        void* context;
    };
    struct Timer {
        uint64_t id;
        uint64_t interval;
        void (*callback)(void*);
        void* context;
        Clock::time_point next;
    };
    uint64_t nextId_ = 0;
    std::vector<Watch> watches_;
    std::vector<Timer> timers_;
    std::mutex postMutex_;
    std::deque<std::pair<void (*)(void*), void*>> posted_;
};
