// Intrusive reference counting: RefCounted objects start with one reference, owned by whoever
// created them; RefPtr holds one reference and releases it when it lets go. Counting is atomic,
// so references may be taken and dropped on any thread; the object is destroyed on the thread
// that drops the last one. addRef/release are virtual so that an object owned by another (a pin
// by its filter, a helper by its owner) can forward its count to the owner, and so that pooled
// objects (media samples) can return to their pool instead of being deleted.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace tessaly {

class RefCounted {
  public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // Adds one reference; returns the new count.
    virtual long addRef() const { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference; destroys the object when none is left. Returns the new count.
    virtual long release() const {
        long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            lastReferenceDropped();
        return left;
    }
    long refCount() const { return refs_.load(std::memory_order_relaxed); }

  protected:
    virtual ~RefCounted() = default;
    // Called once the count reaches zero; deletes the object unless a subclass recycles it.
    virtual void lastReferenceDropped() const { delete this; }
    // For recycling pools: sets the count of an object that is handed out again.
    void resetRefCount(long n) const { refs_.store(n, std::memory_order_relaxed); }

  private:
    mutable std::atomic<long> refs_{1};
};

template <class T>
class RefPtr {
  public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Takes an additional reference on `p` (may be null).
    explicit RefPtr(T* p) : p_(p) {
        if (p_)
            p_->addRef();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    RefPtr(const RefPtr<U>& o) : RefPtr(static_cast<T*>(o.get())) {}
    template <class U>
    RefPtr(RefPtr<U>&& o) noexcept : p_(o.detach()) {}
    ~RefPtr() { reset(); }

    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over a reference the caller already owns (e.g. from `new`), without adding one.
    static RefPtr adopt(T* p) {
        RefPtr r;
        r.p_ = p;
        return r;
    }
    // Gives up the held reference to the caller without releasing it.
    T* detach() { return std::exchange(p_, nullptr); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const RefPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

  private:
    T* p_ = nullptr;
};

// Creates a RefCounted object and hands its first reference to the returned pointer.
template <class T, class... Args>
RefPtr<T> makeRef(Args&&... args) {
    return RefPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace tessaly
