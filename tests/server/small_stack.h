#pragma once
#include <gtest/gtest.h>
#if defined(__unix__)
#include <pthread.h>
#endif

#include <functional>

// Runs fn on a thread with a small stack, so that anything recursive per level
// of nesting crashes the test instead of passing quietly on a large main stack.
inline void onSmallStack(const std::function<void()>& fn) {
#if defined(__unix__)
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
#else
    fn();
#endif
}
