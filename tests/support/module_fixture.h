// A fresh platform with the WRECK module loaded from the resources embedded
// in the test program, and a Windows directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/keys.h"
#include "kernel/module.h"
#include "kernel/system.h"
#include "shell/context.h"
#include "support/test_system.h"
#include "user/task.h"

namespace wrecktest {

class ModuleTest : public ::testing::Test {
  protected:
    void TearDown() override { stop(); }

    // Starts the platform on a screen of the given size with the tick count
    // at `startTicks` (the display seeds its random source from it).
    // `duration`: virtual milliseconds after which waiting calls throw
    // win16::TaskStopped, as a headless run's --duration ends the task.
    void start(int width = 640, int height = 480, uint32_t startTicks = 0,
               std::optional<uint32_t> duration = std::nullopt) {
        stop();
        host::HeadlessHost::Options options;
        options.width = width;
        options.height = height;
        options.startTicks = startTicks;
        options.duration = duration;
        platform_ = std::make_unique<TestSystem>(options);
        windowsDir_ =
            std::filesystem::temp_directory_path() /
            ("wreck-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(windowsDir_);
        system().setWindowsDirectory(windowsDir_);
        std::string error;
        auto image = win16::embeddedModuleImage(error);
        ASSERT_TRUE(image) << error;
        image_ = std::make_unique<win16::ModuleImage>(*image);
        instance_ = win16::loadModule(system(), *image_, &error);
        ASSERT_TRUE(instance_) << error;
        saverContext = SaverContext{};
        saverContext.instance = instance_;  // as WinMain stores it first
    }

    void stop() {
        if (!platform_) return;
        if (instance_) win16::unloadModule(system(), instance_);
        instance_ = nullptr;
        platform_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(windowsDir_, ignored);
    }

    // Scripted input, as the input script delivers it: a key pressed and
    // released, text typed one key stroke per character. Each returns the
    // time after it.
    uint32_t press(uint32_t at, const char* keyName, uint8_t modifiers = 0) {
        auto keysym = host::keysymFromName(keyName);
        EXPECT_TRUE(keysym) << keyName;
        host().schedule(at, host::keyEvent(host::InputEvent::Kind::KeyDown, *keysym, modifiers));
        host().schedule(at + 5, host::keyEvent(host::InputEvent::Kind::KeyUp, *keysym, modifiers));
        return at + 20;
    }
    uint32_t type(uint32_t at, const std::string& text) {
        for (char c : text) {
            auto stroke = host::strokeForCharacter(static_cast<uint8_t>(c));
            EXPECT_TRUE(stroke) << c;
            host().schedule(at, host::keyEvent(host::InputEvent::Kind::KeyDown, stroke->keysym,
                                               stroke->modifiers));
            host().schedule(at + 5, host::keyEvent(host::InputEvent::Kind::KeyUp, stroke->keysym,
                                                   stroke->modifiers));
            at += 20;
        }
        return at;
    }
    void moveTo(uint32_t at, int x, int y) {
        host::InputEvent event;
        event.kind = host::InputEvent::Kind::PointerMove;
        event.x = x;
        event.y = y;
        host().schedule(at, event);
    }
    INT runWinMain(const char* commandLine) {
        std::string line = commandLine;
        return WinMain(instance(), NULL, line.data(), SW_SHOWNORMAL);
    }
    // WinMain's result, or nothing when the duration ended the task first
    // (what it left is then destroyed, as the program does).
    std::optional<INT> runUntilStopped(const char* commandLine) {
        try {
            return runWinMain(commandLine);
        } catch (const win16::TaskStopped&) {
            win16::user::cleanUpTask();
            win16::releaseInstanceThunks(instance());
            return std::nullopt;
        }
    }

    // Writes control.ini as given, before the module reads it.
    void writeControlIni(const std::string& text) {
        std::ofstream(windowsDir_ / "control.ini", std::ios::binary) << text;
    }
    // control.ini as written, with its line ends as LF whatever they were.
    std::string readControlIni() {
        std::ifstream in(windowsDir_ / "control.ini", std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        std::string out;
        for (char c : text)
            if (c != '\r') out += c;
        return out;
    }

    // What is still allocated once the module is unloaded: nothing, when the
    // module gave back all it took.
    std::string leaks() {
        if (instance_) win16::unloadModule(system(), instance_);
        instance_ = nullptr;
        return system().describeLiveResources();
    }

    const std::filesystem::path& windowsDirectory() const { return windowsDir_; }
    win16::System& system() { return platform_->system(); }
    host::HeadlessHost& host() { return platform_->host(); }
    HINSTANCE instance() const { return instance_; }

  private:
    std::unique_ptr<TestSystem> platform_;
    std::unique_ptr<win16::ModuleImage> image_;
    HINSTANCE instance_ = nullptr;
    std::filesystem::path windowsDir_;
    static inline int counter_ = 0;
};

}  // namespace wrecktest
