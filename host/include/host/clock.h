// Time as the desktop machines and their keepers keep it.
#pragma once

#include <cstdint>

namespace host {

// The system's monotonic clock in milliseconds, wrapping at 2^32 as
// GetTickCount does.
uint32_t monotonicMs();
// Sleeps, through signals.
void pauseMs(int ms);

// The clock a desktop machine reads: the system's (systemClock()) for a
// real run, another where a test must know what the machine shows when,
// whatever the real time its run takes.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds, wrapping at 2^32.
    virtual uint32_t now() = 0;
    // How long the machine really waits for input when it has nothing to do
    // for `ms` (-1: until input comes): all of it on the system's clock, and
    // on a clock that moves by itself only as the machine waits, nothing.
    virtual int realWaitMs(int ms) const { return ms; }
    // The machine waited `ms` and nothing came.
    virtual void waited(int ms) { (void)ms; }
};

// The system's monotonic clock.
Clock& systemClock();

// A clock that starts at a given tick and moves only as the machine waits:
// a wait for nothing ends at once, the clock moved on by it, as the headless
// machine's virtual time does. Input that comes meanwhile is still heard.
class SteppedClock final : public Clock {
  public:
    explicit SteppedClock(uint32_t start) : now_(start) {}
    uint32_t now() override { return now_; }
    int realWaitMs(int ms) const override { return ms < 0 ? ms : 0; }
    void waited(int ms) override { now_ += static_cast<uint32_t>(ms); }
    // Moves it by hand.
    void advance(uint32_t ms) { now_ += ms; }

  private:
    uint32_t now_;
};

}  // namespace host
