/*
 * Hands out 16-bit handles for objects it owns and turns them back into pointers. insert fills a
 * freed or new slot and packs its index and generation into the handle; find unpacks both and
 * accepts the handle only while they match a filled slot. remove and clear empty slots but leave
 * the generation in place, which lets the next insert there make a different handle.
 */
#include "kernel/handles.h"

namespace win16 {

namespace {
constexpr uint16_t kIndexMask = (1u << HandleTable::kIndexBits) - 1;
constexpr uint8_t kGenerations = 1u << (16 - HandleTable::kIndexBits);

// Index 5 in generation 2 gives 0x2005. The index must fit in 12 bits, or it would spill into the
// generation.
uint16_t makeHandle(uint16_t index, uint8_t generation) {
    return static_cast<uint16_t>((generation << HandleTable::kIndexBits) | index);
}
}  // namespace

const char* handleKindName(HandleKind kind) {
    switch (kind) {
        case HandleKind::GlobalBlock: return "global block";
        case HandleKind::Resource: return "resource";
        case HandleKind::Module: return "module";
        case HandleKind::Task: return "task";
        case HandleKind::Window: return "window";
        case HandleKind::Menu: return "menu";
        case HandleKind::Icon: return "icon";
        case HandleKind::Cursor: return "cursor";
        case HandleKind::DC: return "DC";
        case HandleKind::Bitmap: return "bitmap";
        case HandleKind::Brush: return "brush";
        case HandleKind::Pen: return "pen";
        case HandleKind::Font: return "font";
        case HandleKind::Palette: return "palette";
        case HandleKind::Region: return "region";
    }
    return "handle";
}

bool isGdiObjectKind(HandleKind kind) {
    switch (kind) {
        case HandleKind::Bitmap:
        case HandleKind::Brush:
        case HandleKind::Pen:
        case HandleKind::Font:
        case HandleKind::Palette:
        case HandleKind::Region: return true;
        default: return false;
    }
}

HandleTable::HandleTable() {
    // Slot 0 is never used, so that index 0 never makes a handle.
    slots_.resize(1);
}

HandleTable::~HandleTable() {
    clear();
}

// A null object or a full table gives 0; when the table is full the object is destroyed, since
// ownership has already passed to the parameter.
uint16_t HandleTable::insert(std::unique_ptr<HandleObject> object) {
    if (!object) return 0;
    uint16_t index;
    if (!free_.empty()) {
        index = free_.front();
        free_.pop_front();
    } else if (slots_.size() <= kCapacity) {
        // The size includes the unused slot 0, so the last index made here is 4095.
        index = static_cast<uint16_t>(slots_.size());
        slots_.emplace_back();
    } else {
        return 0;
    }
    // Taken only now, since emplace_back may move the slots. A new slot goes from generation 0 to
    // 1, and 15 wraps to 15 % 15 + 1 = 1.
    Slot& slot = slots_[index];
    // Generations run 1..15; 0 is never live, so no handle is below 0x1000.
    slot.generation = static_cast<uint8_t>(slot.generation % (kGenerations - 1) + 1);
    slot.object = std::move(object);
    ++liveCount_;
    return makeHandle(index, slot.generation);
}

HandleObject* HandleTable::find(uint16_t handle) const {
    const uint16_t index = handle & kIndexMask;
    const uint8_t generation = static_cast<uint8_t>(handle >> kIndexBits);
    if (index == 0 || index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[index];
    // An emptied slot keeps its generation, so the object must be tested too: a removed handle
    // still matches by number.
    if (!slot.object || slot.generation != generation) return nullptr;
    return slot.object.get();
}

HandleObject* HandleTable::find(uint16_t handle, HandleKind kind) const {
    HandleObject* object = find(handle);
    return object && object->kind() == kind ? object : nullptr;
}

std::unique_ptr<HandleObject> HandleTable::remove(uint16_t handle) {
    if (!find(handle)) return nullptr;
    const uint16_t index = handle & kIndexMask;
    std::unique_ptr<HandleObject> object = std::move(slots_[index].object);
    free_.push_back(index);
    --liveCount_;
    return object;
}

std::vector<uint16_t> HandleTable::live() const {
    std::vector<uint16_t> out;
    for (std::size_t i = 1; i < slots_.size(); ++i)
        if (slots_[i].object)
            out.push_back(makeHandle(static_cast<uint16_t>(i), slots_[i].generation));
    return out;
}

void HandleTable::clear() {
    // An object's destructor may remove other handles, so take them one at a
    // time, newest slot first.
    for (std::size_t i = slots_.size(); i-- > 1;) {
        if (!slots_[i].object) continue;
        // The slot is emptied and counted off before the destructor runs, so a call from it into
        // the table finds this handle stale and liveCount_ correct.
        std::unique_ptr<HandleObject> object = std::move(slots_[i].object);
        free_.push_back(static_cast<uint16_t>(i));
        --liveCount_;
        object.reset();
    }
}

}  // namespace win16
