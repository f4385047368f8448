#pragma once
// Callback lists used as signals and hook lists. Adding returns a handle that stays valid until removed.

#include "bx/mutex.h"
#include "common/private/Memory.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace util {

// Index into a list's handle table; negative means none.
typedef int handle;

template <typename Signature> class multifunction;

namespace detail {

// A list entry as a callable: a function itself, or a pointer-like holder of one.
template <typename E> inline const auto& entryFunction(const E& e) {
    if constexpr (requires { *e; })
        return *e;
    else
        return e;
}

template <typename R> struct call_helper {
    // Calls every function of the list in order, each through a copy of it (a function removed or replaced
    // while the list runs stays alive until its call returns).
    template <typename... Args, typename List> static void call(const List& functions, Args&&... args) {
        for (size_t i = 0; i < functions.size(); ++i) {
            auto copy = entryFunction(functions[i]);
            copy(args...);
        }
    }
};

} // namespace detail

template <typename R, typename... Args> class multifunction<R(Args...)> {
public:
    typedef std::function<R(Args...)> function_type;

    multifunction() = default;
    multifunction(const multifunction&) = delete;
    multifunction& operator=(const multifunction&) = delete;

    // Appends fn; the handle is its index in the handle table.
    handle operator+=(const function_type& fn) { return add(fn); }
    handle add(const function_type& fn) {
        mFunctions.push_back(fn);
        mHandles.push_back(static_cast<int>(mFunctions.size() - 1));
        return static_cast<handle>(mHandles.size() - 1);
    }
    // Takes that one function out; the other handles stay valid. Negative or removed handles are ignored.
    void operator-=(handle h) { remove(h); }
    void remove(handle h) {
        if (h < 0 || mHandles.empty() || static_cast<size_t>(h) >= mHandles.size())
            return;
        int pos = mHandles[h];
        if (pos < 0)
            return;
        for (int& p : mHandles)
            if (p > pos)
                --p;
        mFunctions.erase(mFunctions.begin() + pos);
        mHandles[h] = -1;
    }
    // Calls every function in the order added.
    void operator()(Args... args) const { detail::call_helper<R>::call(mFunctions, args...); }

    size_t size() const { return mFunctions.size(); }
    bool empty() const { return mFunctions.empty(); }
    void clear() {
        mFunctions.clear();
        for (int& p : mHandles)
            p = -1;
    }

private:
    std::vector<function_type, TwAllocator<function_type>> mFunctions;
    std::vector<int, TwAllocator<int>> mHandles;
};

template <typename Signature> class multifunction_threadsafe;

// The same list with every operation under its own recursive mutex.
template <typename R, typename... Args> class multifunction_threadsafe<R(Args...)> {
public:
    typedef std::function<R(Args...)> function_type;

    handle operator+=(const function_type& fn) { return add(fn); }
    handle add(const function_type& fn) {
        bx::MutexScope scope(mMutex);
        return mList.add(fn);
    }
    void operator-=(handle h) { remove(h); }
    void remove(handle h) {
        bx::MutexScope scope(mMutex);
        mList.remove(h);
    }
    void operator()(Args... args) {
        bx::MutexScope scope(mMutex);
        mList(args...);
    }
    size_t size() {
        bx::MutexScope scope(mMutex);
        return mList.size();
    }
    void clear() {
        bx::MutexScope scope(mMutex);
        mList.clear();
    }
    bx::Mutex& mutex() { return mMutex; }

private:
    bx::Mutex mMutex;
    multifunction<R(Args...)> mList;
};

} // namespace util
