#pragma once
// A first-in first-out ring for device models: it grows when full and never
// shrinks, so a model that keeps a steady flow allocates nothing per item.
#include <cstddef>
#include <utility>
#include <vector>

namespace sim {

template <typename T>
class Ring {
public:
    bool empty() const {
        return count_ == 0;
    }
    size_t size() const {
        return count_;
    }
    T& front() {
        return slots_[head_];
    }
    const T& front() const {
        return slots_[head_];
    }
    T& back() {
        return slots_[index(count_ - 1)];
    }
    const T& back() const {
        return slots_[index(count_ - 1)];
    }
    // The i-th item from the front.
    const T& operator[](size_t i) const {
        return slots_[index(i)];
    }
    void push_back(const T& item) {
        if(count_ == slots_.size()) grow();
        slots_[index(count_)] = item;
        count_++;
    }
    void pop_front() {
        head_ = index(1);
        count_--;
    }
    void pop_back() {
        count_--;
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }
    void swap(Ring& other) {
        slots_.swap(other.slots_);
        std::swap(head_, other.head_);
        std::swap(count_, other.count_);
    }

private:
    size_t index(size_t i) const {
        return (head_ + i) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<T> bigger(slots_.empty() ? 16 : slots_.size() * 2);
        for(size_t i = 0; i < count_; i++) bigger[i] = slots_[index(i)];
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<T> slots_; // a power of two in size
    size_t head_ = 0;
    size_t count_ = 0;
};

} // namespace sim
