// KERNEL instance thunks: MakeProcInstance and FreeProcInstance.
//
// On Windows a thunk was a few bytes of code that loaded the instance's data
// segment and jumped to the procedure. Ours load nothing (our programs have
// one data segment) but are still real, distinct code addresses: a pool of
// trampolines in the text segment, each an indirect jump through its own
// slot of a table. A thunk therefore works with any procedure signature (it
// leaves the registers and the stack as the caller set them), two thunks of
// one procedure differ, and a freed thunk can be told from a live one: its
// slot jumps to a trap that reports the call instead of running whatever the
// procedure has become. Freed slots are reused oldest first, so a stale thunk
// stays detectably stale for as long as possible.
//
// The checking build (WRECK_CHECKING) aborts with a message on a thunk of a
// procedure the module does not export, on freeing a thunk twice or freeing
// what is no thunk, and on a call through a freed thunk.
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

#include "kernel/module.h"
#include "kernel/system.h"
#include "win16/kernel.h"

#if !defined(__x86_64__)
#error "instance thunks need a trampoline pool for this architecture (see thunk.cpp)"
#endif

namespace {

constexpr std::size_t kThunkCount = 1024;
constexpr std::size_t kThunkStride = 16;

}  // namespace

// The jump table the trampolines read, and the trampolines: each is
// `endbr64; jmp *slot(%rip)`, padded to 16 bytes.
extern "C" {
__attribute__((visibility("hidden"))) void* wreck_thunk_targets[kThunkCount];
__attribute__((visibility("hidden"))) extern const unsigned char wreck_thunk_code[];
}

asm(R"(
    .pushsection .text
    .balign 16
    .globl wreck_thunk_code
    .hidden wreck_thunk_code
    .type wreck_thunk_code, @function
wreck_thunk_code:
    .set wreck_thunk_index, 0
    .rept 1024
    .balign 16
    endbr64
    jmp *(wreck_thunk_targets + 8 * wreck_thunk_index)(%rip)
    .set wreck_thunk_index, wreck_thunk_index + 1
    .endr
    .balign 16
    .size wreck_thunk_code, . - wreck_thunk_code
    .popsection
)");

namespace win16 {

namespace {

#ifdef WRECK_CHECKING
constexpr bool kCheckingBuild = true;
#else
constexpr bool kCheckingBuild = false;
#endif

[[noreturn]] void fault(const char* what, const void* address) {
    std::fprintf(stderr, "wreck: %s (thunk or procedure %p)\n", what, address);
    std::fflush(stderr);
    std::abort();
}

// What a trampoline whose thunk is not live jumps to. It takes no arguments
// and answers 0, which every procedure type the platform calls back can
// receive from it.
extern "C" intptr_t wreckFreedThunkCalled() {
    if (kCheckingBuild) fault("a freed instance thunk was called", nullptr);
    std::fputs("wreck: a freed instance thunk was called; it did nothing\n", stderr);
    return 0;
}

enum class SlotState : uint8_t { Unused, Live, Freed };

struct Slot {
    SlotState state = SlotState::Unused;
    System* owner = nullptr;
    uint16_t instance = 0;
    FARPROC target = nullptr;
};

// The pool is one per process, as the code is; each slot belongs to the
// System that made its thunk, which frees what it still holds when it ends.
struct Pool {
    Pool() {
        for (std::size_t i = 0; i < kThunkCount; ++i) {
            wreck_thunk_targets[i] = reinterpret_cast<void*>(&wreckFreedThunkCalled);
            order.push_back(i);
        }
    }
    Slot slots[kThunkCount];
    std::deque<std::size_t> order;  // slots to use, unused first, then oldest freed
};

Pool& pool() {
    static Pool instance;
    return instance;
}

FARPROC thunkAddress(std::size_t slot) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<uintptr_t>(wreck_thunk_code) +
                                     slot * kThunkStride);
}

// The slot a pointer is the thunk of, if it is one.
std::optional<std::size_t> slotOf(FARPROC procedure) {
    const auto address = reinterpret_cast<uintptr_t>(procedure);
    const auto start = reinterpret_cast<uintptr_t>(wreck_thunk_code);
    if (address < start || address >= start + kThunkCount * kThunkStride) return std::nullopt;
    if ((address - start) % kThunkStride != 0) return std::nullopt;
    return (address - start) / kThunkStride;
}

void release(std::size_t index) {
    Slot& slot = pool().slots[index];
    slot = {SlotState::Freed, slot.owner, 0, nullptr};
    wreck_thunk_targets[index] = reinterpret_cast<void*>(&wreckFreedThunkCalled);
    pool().order.push_back(index);
}

// The system's share of the pool: accounting of its live thunks, and their
// release when the system ends.
class ThunkPart final : public SystemPart {
  public:
    explicit ThunkPart(System& system) : system_(system) {}
    ~ThunkPart() override {
        for (std::size_t i = 0; i < kThunkCount; ++i) {
            Slot& slot = pool().slots[i];
            if (slot.owner != &system_) continue;
            if (slot.state == SlotState::Live) release(i);
            slot.owner = nullptr;
        }
    }

    void account(std::vector<LiveResource>& out) const override {
        for (std::size_t i = 0; i < kThunkCount; ++i) {
            const Slot& slot = pool().slots[i];
            if (slot.owner != &system_ || slot.state != SlotState::Live) continue;
            const Module* module = findModule(HINSTANCE(slot.instance));
            const char* name = module ? module->exportName(slot.target) : nullptr;
            char detail[160];
            std::snprintf(detail, sizeof detail, "%p for %s of %s, instance 0x%04X",
                          reinterpret_cast<void*>(thunkAddress(i)), name ? name : "a procedure",
                          module ? module->definition.name.c_str() : "a module gone",
                          slot.instance);
            out.push_back({"thunk", detail});
        }
    }

  private:
    System& system_;
};

// Whether `procedure` is code the module of `instance` may hand out: one of
// its exports, or (for a library, whose procedures Windows never needed a
// thunk for) any code of the library.
bool mayThunk(const Module& module, FARPROC procedure) {
    if (module.exports(procedure)) return true;
    if (!module.library) return false;
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(procedure), &info) &&
           info.dli_fbase == module.libraryBase;
}

}  // namespace

ProcedureKind classifyProcedure(FARPROC procedure) {
    if (!procedure) return ProcedureKind::Null;
    if (const auto slot = slotOf(procedure)) {
        const Slot& entry = pool().slots[*slot];
        return entry.state == SlotState::Live && entry.owner == System::currentOrNull()
                   ? ProcedureKind::LiveThunk
                   : ProcedureKind::FreedThunk;
    }
    for (const Module* module : loadedModules()) {
        if (module->exports(procedure) && !module->library) return ProcedureKind::Export;
        if (module->library && mayThunk(*module, procedure)) return ProcedureKind::LibraryProcedure;
    }
    return ProcedureKind::Other;
}

FARPROC thunkTarget(FARPROC procedure) {
    const auto slot = slotOf(procedure);
    if (!slot) return procedure;
    const Slot& entry = pool().slots[*slot];
    return entry.state == SlotState::Live ? entry.target : procedure;
}

}  // namespace win16

using namespace win16;

FARPROC MakeProcInstance(FARPROC procedure, HINSTANCE instance) {
    System& system = System::current();
    if (system.faults().shouldFail("MakeProcInstance")) return nullptr;
    const Module* module = findModule(instance);
    // A bad instance or a null procedure gets no thunk; the caller's failure
    // path (a null thunk) covers it.
    if (!module || !procedure) return nullptr;
    // A thunk of a thunk calls the same procedure.
    procedure = thunkTarget(procedure);
    if (kCheckingBuild && !mayThunk(*module, procedure)) {
        std::fprintf(stderr, "wreck: MakeProcInstance of a procedure that %s does not export\n",
                     module->definition.name.c_str());
        fault("only exported procedures may have instance thunks",
              reinterpret_cast<const void*>(procedure));
    }
    Pool& thunks = pool();
    if (thunks.order.empty()) return nullptr;
    const std::size_t index = thunks.order.front();
    thunks.order.pop_front();
    system.part<ThunkPart>();  // so that the system accounts for it and frees it at its end
    thunks.slots[index] = {SlotState::Live, &system, instance.value(), procedure};
    wreck_thunk_targets[index] = reinterpret_cast<void*>(procedure);
    return thunkAddress(index);
}

namespace win16 {

unsigned releaseInstanceThunks(HINSTANCE instance) {
    System* system = System::currentOrNull();
    unsigned released = 0;
    for (std::size_t i = 0; i < kThunkCount; ++i) {
        const Slot& slot = pool().slots[i];
        if (slot.state != SlotState::Live || slot.owner != system ||
            slot.instance != instance.value())
            continue;
        release(i);
        ++released;
    }
    return released;
}

}  // namespace win16

void FreeProcInstance(FARPROC thunk) {
    if (!thunk) return;
    const auto slot = slotOf(thunk);
    const bool live = slot && pool().slots[*slot].state == SlotState::Live &&
                      pool().slots[*slot].owner == System::currentOrNull();
    if (!live) {
        if (kCheckingBuild)
            fault(slot ? "FreeProcInstance of a thunk already freed"
                       : "FreeProcInstance of something that is no instance thunk",
                  reinterpret_cast<const void*>(thunk));
        return;
    }
    release(*slot);
}
