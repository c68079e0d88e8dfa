// LCountedHandle: the never-empty counted handle that LSoundSource and
// LSoundSink are made of. It holds one object whose count lives in the
// object (AddRef/Release, atomic); a default or null-pointer handle holds a
// fresh null object. Copies may be made and dropped on different threads;
// one handle object itself is used by one thread at a time.
#pragma once

template <class Base, class Null> class LCountedHandle {
public:
    // A fresh null object.
    LCountedHandle()
        : m_object(new Null) {
        m_object->AddRef();
    }
    // Takes a freshly made object (count 0) or adds a reference to one held
    // elsewhere; a null pointer gives a fresh null object.
    explicit LCountedHandle(Base* object)
        : m_object(object ? object : new Null) {
        m_object->AddRef();
    }
    LCountedHandle(const LCountedHandle& other)
        : m_object(other.m_object) {
        m_object->AddRef();
    }
    LCountedHandle& operator=(const LCountedHandle& other) {
        Assign(other);
        return *this;
    }
    ~LCountedHandle() { m_object->Release(); }

    // Holds the other handle's object. Raising before lowering makes
    // assigning a handle to itself safe.
    void Assign(const LCountedHandle& other) {
        other.m_object->AddRef();
        m_object->Release();
        m_object = other.m_object;
    }
    // Releases the held object (the last release runs its destructor) and
    // holds a fresh null object.
    void ResetToNull() {
        Base* fresh = new Null;
        fresh->AddRef();
        m_object->Release();
        m_object = fresh;
    }

    Base* Get() const { return m_object; }
    Base* operator->() const { return m_object; }
    Base& operator*() const { return *m_object; }

private:
    Base* m_object;
};
