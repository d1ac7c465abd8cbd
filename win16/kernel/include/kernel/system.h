// The one System of a process: every piece of platform state lives here.
//
// A host (or a test) makes a System over a host::Host and makes it current;
// the C-style interface functions reach it through System::current(). Each
// platform library keeps its own state in a SystemPart that the System makes
// on first use and destroys, in reverse order of making, with itself.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "kernel/faults.h"
#include "kernel/handles.h"

// Named only: the files that drive the machine include host/host.h.
namespace host {
class Host;
}

namespace win16 {

// Something still allocated: what accounting reports.
struct LiveResource {
    std::string kind;    // "global block", "DC", "timer", ...
    std::string detail;  // size, owner, name: whatever identifies it
};

// The state of one platform library. Parts that hold resources which are not
// handles (timers, hooks, thunks) list them in account().
class SystemPart {
  public:
    virtual ~SystemPart() = default;
    virtual void account(std::vector<LiveResource>& out) const { (void)out; }
};

class System {
  public:
    explicit System(host::Host& host);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // The current system. Calling the interface without one is a programming
    // error: it aborts with a message rather than guess.
    static System& current();
    static System* currentOrNull();
    // Makes this system current (or none, with nullptr); returns the previous.
    static System* makeCurrent(System* system);

    host::Host& host() { return host_; }
    HandleTable& handles() { return handles_; }
    const HandleTable& handles() const { return handles_; }
    FaultPlan& faults() { return faults_; }

    // Where control.ini, win.ini, help files and companion libraries live. A
    // string, not a path, so that every file of the platform need not parse
    // <filesystem>; a path converts to it and back unchanged.
    const std::string& windowsDirectory() const { return windowsDirectory_; }
    void setWindowsDirectory(std::string directory) { windowsDirectory_ = std::move(directory); }
    // Where WinHelp looks, in order, for a help file the Windows directory
    // lacks: the program's own copies.
    const std::vector<std::string>& helpDirectories() const { return helpDirectories_; }
    void setHelpDirectories(std::vector<std::string> directories) {
        helpDirectories_ = std::move(directories);
    }

    // Tells the user of a failure that the program itself hears of only as
    // a FALSE or a default (a profile that cannot be read or written): one
    // line, without the program's name. The default reporter writes
    // "wreck: LINE" to standard error; a runner or a test may take the lines.
    void report(const std::string& line) const;
    // Any callable taking the line. Wrapped here by hand rather than in a
    // std::function, so that every platform file need not parse <functional>.
    template <class Fn>
    void setReporter(Fn reporter) {
        struct Held final : Reporter {
            explicit Held(Fn fn) : fn(std::move(fn)) {}
            void operator()(const std::string& line) const override { fn(line); }
            Fn fn;
        };
        reporter_ = std::make_unique<Held>(std::move(reporter));
    }

    // Puts a failure before the user at once, in a message box, besides its
    // report: a profile that cannot be saved while the user waits on a
    // dialog that saves it. USER gives the box; without it nothing is shown.
    void showFailure(const std::string& text) const {
        if (failureBox_) (*failureBox_)(text);
    }
    template <class Fn>
    void setFailureBox(Fn box) {
        struct Held final : Reporter {
            explicit Held(Fn fn) : fn(std::move(fn)) {}
            void operator()(const std::string& text) const override { fn(text); }
            Fn fn;
        };
        failureBox_ = std::make_unique<Held>(std::move(box));
    }

    // The state of one library, made on first use with T(System&).
    template <class T>
    T& part() {
        if (T* found = existingPart<T>()) return *found;
        auto made = std::make_unique<T>(*this);
        T& result = *made;
        parts_.emplace_back(&typeid(T), std::move(made));
        return result;
    }
    template <class T>
    T* existingPart() {
        // Compared with type_info's ==, not by address: the language does not
        // promise one type_info object per type.
        for (auto& [type, part] : parts_)
            if (*type == typeid(T)) return static_cast<T*>(part.get());
        return nullptr;
    }

    // Everything still allocated, of every kind: handles by kind with their
    // details, then what the parts report.
    std::vector<LiveResource> liveResources() const;
    // The same as one line per resource, for a test failure or a leak report.
    std::string describeLiveResources() const;

  private:
    struct Reporter {
        virtual ~Reporter() = default;
        virtual void operator()(const std::string& line) const = 0;
    };

    host::Host& host_;
    HandleTable handles_;
    FaultPlan faults_;
    std::string windowsDirectory_;
    std::vector<std::string> helpDirectories_;
    std::unique_ptr<Reporter> reporter_;  // null: the default, to standard error
    std::unique_ptr<Reporter> failureBox_;
    std::vector<std::pair<const std::type_info*, std::unique_ptr<SystemPart>>> parts_;
};

// Makes a system current for a scope.
class CurrentSystem {
  public:
    explicit CurrentSystem(System& system) : previous_(System::makeCurrent(&system)) {}
    ~CurrentSystem() { System::makeCurrent(previous_); }
    CurrentSystem(const CurrentSystem&) = delete;
    CurrentSystem& operator=(const CurrentSystem&) = delete;

  private:
    System* previous_;
};

}  // namespace win16

namespace win16 {

// Thrown out of a waiting call (GetMessage, a modal loop) when the machine
// wants the task to end: the duration of a headless run is over, or the X11
// host got SIGTERM. The program that started the task catches it, destroys
// what the task left and reports the machine's reason.
struct TaskStopped {};

}  // namespace win16
