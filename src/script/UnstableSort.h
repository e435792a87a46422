// The sort behind array_sort and median: an unstable introsort that moves
// elements by swaps alone and checks every index against the range.
//
// Script comparators can be inconsistent (a user function, or the epsilon
// comparison of reals, which is not transitive) and can throw. A sort that
// trusts its comparator to stop a scan (as the usual unguarded partitions
// do) walks off the range then; one that holds an element aside in a
// temporary loses or doubles it when an exception passes. Here every scan
// is bounded, each step shrinks the range, and the range is a permutation of
// its input at every moment a comparison runs.
//
// `compare(a, b)` returns a negative number when a goes before b, a positive
// one when after, 0 for equal.
#pragma once
#include <cstddef>
#include <cstring>

namespace unstable_sort_detail {

// A byte swap: script values are moved as their 16 bytes, never through
// their counted assignment.
template <typename T>
inline void Swap(T& a, T& b)
{
    alignas(T) unsigned char held[sizeof(T)];
    std::memcpy(held, static_cast<const void*>(&a), sizeof(T));
    std::memcpy(static_cast<void*>(&a), static_cast<const void*>(&b), sizeof(T));
    std::memcpy(static_cast<void*>(&b), held, sizeof(T));
}

template <typename T, typename Compare>
void InsertionSort(T* items, size_t n, Compare& compare)
{
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && compare(items[j], items[j - 1]) < 0; --j)
            Swap(items[j], items[j - 1]);
}

template <typename T, typename Compare>
void SiftDown(T* items, size_t root, size_t n, Compare& compare)
{
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && compare(items[child], items[child + 1]) < 0) ++child;
        if (compare(items[root], items[child]) >= 0) return;
        Swap(items[root], items[child]);
        root = child;
    }
}

template <typename T, typename Compare>
void HeapSort(T* items, size_t n, Compare& compare)
{
    for (size_t i = n / 2; i-- > 0;)
        SiftDown(items, i, n, compare);
    for (size_t end = n; end > 1; --end) {
        Swap(items[0], items[end - 1]);
        SiftDown(items, 0, end - 1, compare);
    }
}

// Puts the median of the first, middle and last elements first.
template <typename T, typename Compare>
void PivotToFront(T* items, size_t n, Compare& compare)
{
    size_t mid = n / 2;
    size_t last = n - 1;
    if (compare(items[mid], items[0]) < 0) Swap(items[mid], items[0]);
    if (compare(items[last], items[mid]) < 0) {
        Swap(items[last], items[mid]);
        if (compare(items[mid], items[0]) < 0) Swap(items[mid], items[0]);
    }
    Swap(items[0], items[mid]);
}

// Partitions around items[0] and returns the pivot's final place p: before
// it nothing compared greater, after it nothing compared less. 0 <= p < n
// whatever the comparator answers.
template <typename T, typename Compare>
size_t Partition(T* items, size_t n, Compare& compare)
{
    size_t i = 1;
    size_t j = n - 1;
    for (;;) {
        while (i <= j && compare(items[i], items[0]) < 0)
            ++i;
        while (i <= j && compare(items[j], items[0]) > 0)
            --j;
        if (i >= j) break;
        Swap(items[i], items[j]);
        ++i;
        --j;
    }
    // j >= i - 1 >= 0 throughout, and items[j] is the last element of the
    // left part (or the pivot itself).
    Swap(items[0], items[j]);
    return j;
}

template <typename T, typename Compare>
void IntroSort(T* items, size_t n, int depth, Compare& compare)
{
    constexpr size_t kSmall = 16;
    while (n > kSmall) {
        if (depth-- == 0) {
            HeapSort(items, n, compare);
            return;
        }
        PivotToFront(items, n, compare);
        size_t p = Partition(items, n, compare);
        // Recurse into the smaller side, loop on the larger: the native stack
        // stays logarithmic.
        size_t left = p;
        size_t right = n - p - 1;
        if (left < right) {
            IntroSort(items, left, depth, compare);
            items += p + 1;
            n = right;
        } else {
            IntroSort(items + p + 1, right, depth, compare);
            n = left;
        }
    }
    InsertionSort(items, n, compare);
}

}  // namespace unstable_sort_detail

template <typename T, typename Compare>
void Sort_Unstable(T* items, size_t n, Compare compare)
{
    if (items == nullptr || n < 2) return;
    int depth = 0;
    for (size_t m = n; m > 1; m >>= 1)
        depth += 2;
    unstable_sort_detail::IntroSort(items, n, depth, compare);
}
