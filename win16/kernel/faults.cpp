/*
 * Keeps, for each operation name, a count of calls and a list of rules that decide which calls are
 * to fail. The fail methods add rules, and shouldFail counts a call, tests it against them and
 * drops the spent ones. Counts outlive clear(), so calls() and failures() still cover the whole
 * run.
 */
#include "kernel/faults.h"

#include <algorithm>
#include <cctype>

namespace win16 {

namespace {
// The size test must come first, since std::equal is given no end for b. The casts keep negative
// chars out of std::tolower, where they are undefined.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

// The reference points into operations_, so it holds only until a later call adds a new operation.
FaultPlan::Operation& FaultPlan::record(std::string_view operation) {
    for (Operation& known : operations_)
        if (known.name == operation) return known;
    return operations_.emplace_back(Operation{std::string(operation)});
}

const FaultPlan::Operation* FaultPlan::recorded(std::string_view operation) const {
    for (const Operation& known : operations_)
        if (known.name == operation) return &known;
    return nullptr;
}

void FaultPlan::failNth(std::string_view operation, unsigned n) {
    if (n == 0) return;
    Operation& counted = record(operation);
    // Stored as an absolute number: after 3 calls, n = 2 marks call 5.
    counted.rules.push_back({Rule::Kind::Nth, counted.calls + n, {}});
}

void FaultPlan::failNthCall(unsigned n) {
    if (n != 0) failingCall_ = totalCalls_ + n;
}

void FaultPlan::failEvery(std::string_view operation) {
    record(operation).rules.push_back({Rule::Kind::Every, 0, {}});
}

void FaultPlan::failName(std::string_view operation, std::string_view name) {
    record(operation).rules.push_back({Rule::Kind::Name, 0, std::string(name)});
}

void FaultPlan::clear() {
    for (Operation& known : operations_) known.rules.clear();
    failingCall_ = 0;
}

bool FaultPlan::shouldFail(std::string_view operation, std::string_view name) {
    Operation& counted = record(operation);
    const unsigned number = ++counted.calls;
    // Raised before comparing, so the first call is number 1 and a failingCall_ of 0 leaves it
    // alone.
    bool fail = ++totalCalls_ == failingCall_;
    for (const Rule& rule : counted.rules) {
        switch (rule.kind) {
            case Rule::Kind::Nth: fail |= rule.callNumber == number; break;
            case Rule::Kind::Every: fail = true; break;
            case Rule::Kind::Name: fail |= sameName(rule.name, name); break;
        }
    }
    // A rule for one call is spent once that call has passed.
    std::erase_if(counted.rules, [number](const Rule& rule) {
        return rule.kind == Rule::Kind::Nth && rule.callNumber <= number;
    });
    if (fail) ++counted.failures;
    return fail;
}

unsigned FaultPlan::calls(std::string_view operation) const {
    const Operation* counted = recorded(operation);
    return counted ? counted->calls : 0;
}

unsigned FaultPlan::failures(std::string_view operation) const {
    const Operation* counted = recorded(operation);
    return counted ? counted->failures : 0;
}

}  // namespace win16
