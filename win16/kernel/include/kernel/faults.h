// The fault plan: any acquiring call can be told to fail, so that the
// failure paths of a program are tested without editing the program.
//
// Operations are named by their interface function ("GlobalAlloc",
// "CreateCompatibleDC", "LoadLibrary", ...). Every acquiring call asks
// shouldFail() once; the plan counts the calls of each operation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win16 {

class FaultPlan {
  public:
    // The n-th call of `operation` from now on fails (1 is the next call).
    void failNth(std::string_view operation, unsigned n);
    void failNext(std::string_view operation) { failNth(operation, 1); }
    // Every call of `operation` fails until clear().
    void failEvery(std::string_view operation);
    // The n-th acquiring call from now on fails, whatever its operation (1 is
    // the next call): a sweep over every call a run makes.
    void failNthCall(unsigned n);
    // Every call of `operation` whose name argument (a library, a resource,
    // a file) equals `name`, compared without case, fails.
    void failName(std::string_view operation, std::string_view name);
    void clear();

    // Counts the call and answers whether it must fail.
    bool shouldFail(std::string_view operation, std::string_view name = {});
    // How many calls of `operation` were made (failed ones included).
    unsigned calls(std::string_view operation) const;
    // How many calls of `operation` the plan made fail.
    unsigned failures(std::string_view operation) const;
    // How many acquiring calls were made, of every operation.
    unsigned totalCalls() const { return totalCalls_; }

  private:
    struct Rule {
        enum class Kind { Nth, Every, Name } kind;
        unsigned callNumber = 0;  // for Nth: the absolute call number that fails
        std::string name;
    };
    struct Operation {
        std::string name;
        unsigned calls = 0;
        unsigned failures = 0;
        std::vector<Rule> rules;
    };
    Operation& record(std::string_view operation);
    const Operation* recorded(std::string_view operation) const;

    // A program names a few dozen operations at most: a list searched in
    // order is as quick as a map, and every file that sees the system need
    // not parse <map>.
    std::vector<Operation> operations_;
    unsigned totalCalls_ = 0;
    unsigned failingCall_ = 0;  // the call number failNthCall named, 0 for none
};

}  // namespace win16
