// The handle table: every handle the platform gives out is an entry here.
//
// A handle is 16 bits: a 12-bit slot index and a 4-bit generation that
// changes each time the slot is reused. Freed slots are reused oldest first,
// so a stale handle is caught for as long as possible; a stale, foreign or zero
// handle finds nothing and the call fails as Windows fails. Valid handles are
// never below 0x1000, so they never collide with the small error codes that
// LoadLibrary returns.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace win16 {

enum class HandleKind : uint8_t {
    GlobalBlock,
    Resource,
    Module,
    Task,
    Window,
    Menu,
    Icon,
    Cursor,
    DC,
    Bitmap,
    Brush,
    Pen,
    Font,
    Palette,
    Region,
};

const char* handleKindName(HandleKind kind);
bool isGdiObjectKind(HandleKind kind);

class HandleObject {
  public:
    explicit HandleObject(HandleKind kind) : kind_(kind) {}
    virtual ~HandleObject() = default;
    HandleKind kind() const { return kind_; }
    // What accounting says of this object besides its kind.
    virtual std::string describe() const { return {}; }
    // Objects that live as long as the system (stock objects, system cursors)
    // are not leaks.
    virtual bool permanent() const { return false; }

  private:
    HandleKind kind_;
};

class HandleTable {
  public:
    static constexpr unsigned kIndexBits = 12;
    static constexpr unsigned kCapacity = (1u << kIndexBits) - 1;

    HandleTable();
    ~HandleTable();

    // The new handle, or 0 when the table is full.
    uint16_t insert(std::unique_ptr<HandleObject> object);

    HandleObject* find(uint16_t handle) const;
    // The object when the handle is live and of that kind, else nullptr.
    HandleObject* find(uint16_t handle, HandleKind kind) const;
    template <class T>
    T* get(uint16_t handle) const {
        HandleObject* object = find(handle);
        if (!object || !T::accepts(object->kind())) return nullptr;
        return static_cast<T*>(object);
    }

    // Takes the object out; the handle becomes stale. nullptr if not live.
    std::unique_ptr<HandleObject> remove(uint16_t handle);

    // Live handles in slot order.
    std::vector<uint16_t> live() const;
    std::size_t liveCount() const { return liveCount_; }

    // Destroys every object, newest first (for the system's end).
    void clear();

  private:
    struct Slot {
        uint8_t generation = 0;
        std::unique_ptr<HandleObject> object;
    };
    std::vector<Slot> slots_;
    std::deque<uint16_t> free_;
    std::size_t liveCount_ = 0;
};

}  // namespace win16
