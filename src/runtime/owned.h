#pragma once

#include <memory>
#include <utility>

namespace QVN {
namespace Platform {

// Unique ownership of an object whose type the owner only declares: the deleter is chosen
// where the object is made (and its type is complete), so the runtime can hold and destroy
// the components of the layers above it without including their headers.
template <class T>
struct OwnedDeleter {
    void (*destroy)(T*) = nullptr;
    void operator()(T* object) const {
        if (destroy != nullptr) destroy(object);
    }
};

template <class T>
using Owned = std::unique_ptr<T, OwnedDeleter<T>>;

template <class T, class... Args>
Owned<T> MakeOwned(Args&&... args) {
    return Owned<T>(new T(std::forward<Args>(args)...), OwnedDeleter<T>{[](T* p) { delete p; }});
}

// Takes over an object that a std::unique_ptr held.
template <class T>
Owned<T> AdoptOwned(std::unique_ptr<T> object) {
    return Owned<T>(object.release(), OwnedDeleter<T>{[](T* p) { delete p; }});
}

}  // namespace Platform
}  // namespace QVN
