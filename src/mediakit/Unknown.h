// Unknown: the base of every framework object (filters, pins, allocators, samples, graphs,
// clocks). Objects are reference counted (platform/RefPtr.h) and answer interfaces by C++ type:
//
//   RefPtr<IMediaSeeking> seeking = query<IMediaSeeking>(filter);
//
// An interface is an abstract class deriving virtually from Unknown, so an object implementing
// several interfaces has one count. By default an object answers the interfaces it derives from;
// an object overrides getInterface() to hand out a helper object instead (a filter's position
// pass-through, created on first request). query() adds a reference to whatever it returns.
//
// Interface identities of the framework's own interfaces are C++ types; GUIDs remain for media
// types, class ids and categories.
#pragma once

#include <typeinfo>

#include "platform/RefPtr.h"

namespace tessaly {

class Unknown : public RefCounted {
  public:
    // Returns the object that implements `iid` for this object: `this` (the default; the caller
    // then casts), a helper object, or nullptr to refuse. No reference is added. May be called
    // on any thread; implementations that create helpers lazily must lock.
    virtual Unknown* getInterface(const std::type_info& iid) {
        (void)iid;
        return this;
    }

  protected:
    Unknown() = default;
    ~Unknown() override = default;
};

// The interface I of `object`, with a reference added, or null when it has none.
template <class I>
RefPtr<I> query(Unknown* object) {
    if (!object)
        return {};
    Unknown* impl = object->getInterface(typeid(I));
    if (!impl)
        return {};
    I* i = dynamic_cast<I*>(impl);
    return RefPtr<I>(i);
}

template <class I, class T>
RefPtr<I> query(const RefPtr<T>& object) {
    return query<I>(static_cast<Unknown*>(object.get()));
}

// An object whose reference count belongs to another object (a pin to its filter): references
// taken on it keep the owner alive, and it lives exactly as long as its owner.
class OwnedUnknown : public virtual Unknown {
  public:
    explicit OwnedUnknown(Unknown* owner) : owner_(owner) {}
    long addRef() const override { return owner_->addRef(); }
    long release() const override { return owner_->release(); }
    Unknown* owner() const { return owner_; }

  private:
    Unknown* owner_;
};

}  // namespace tessaly
