/*
 * Holds two values of independent types, built, copied, moved and compared member by member; the
 * hash map uses it for its entries and both hash containers for insertion results.
 */
#pragma once

#include <utility>

namespace tinystl {

template <typename First, typename Second> struct pair {
    // Value-initialises both members, so a pair of ints starts as 0 and 0, not indeterminate.
    pair() : first(), second() {}
    pair(const First& a, const Second& b) : first(a), second(b) {}
    template <typename A, typename B> pair(A&& a, B&& b) : first(std::forward<A>(a)), second(std::forward<B>(b)) {}
    template <typename A, typename B> pair(const pair<A, B>& other) : first(other.first), second(other.second) {}
    pair(const pair&) = default;
    pair(pair&&) = default;
    pair& operator=(const pair&) = default;
    pair& operator=(pair&&) = default;

    bool operator==(const pair& other) const { return first == other.first && second == other.second; }
    bool operator!=(const pair& other) const { return !(*this == other); }

    First first;
    Second second;
};

template <typename First, typename Second> pair<First, Second> make_pair(const First& a, const Second& b) {
    return pair<First, Second>(a, b);
}

} // namespace tinystl
