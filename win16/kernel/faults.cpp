#include "kernel/faults.h"

#include <algorithm>
#include <cctype>

namespace win16 {

namespace {
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

void FaultPlan::failNth(std::string_view operation, unsigned n) {
    if (n == 0) return;
    const unsigned made = calls(operation);
    rules_[std::string(operation)].push_back({Rule::Kind::Nth, made + n, {}});
}

void FaultPlan::failNthCall(unsigned n) {
    if (n != 0) failingCall_ = totalCalls_ + n;
}

void FaultPlan::failEvery(std::string_view operation) {
    rules_[std::string(operation)].push_back({Rule::Kind::Every, 0, {}});
}

void FaultPlan::failName(std::string_view operation, std::string_view name) {
    rules_[std::string(operation)].push_back({Rule::Kind::Name, 0, std::string(name)});
}

void FaultPlan::clear() {
    rules_.clear();
    failingCall_ = 0;
}

bool FaultPlan::shouldFail(std::string_view operation, std::string_view name) {
    auto counter = counters_.find(operation);
    if (counter == counters_.end())
        counter = counters_.emplace(std::string(operation), Counter{}).first;
    const unsigned number = ++counter->second.calls;
    bool fail = ++totalCalls_ == failingCall_;
    auto found = rules_.find(operation);
    if (found == rules_.end()) {
        if (fail) ++counter->second.failures;
        return fail;
    }
    for (const Rule& rule : found->second) {
        switch (rule.kind) {
            case Rule::Kind::Nth: fail |= rule.callNumber == number; break;
            case Rule::Kind::Every: fail = true; break;
            case Rule::Kind::Name: fail |= sameName(rule.name, name); break;
        }
    }
    // A rule for one call is spent once that call has passed.
    std::erase_if(found->second, [number](const Rule& rule) {
        return rule.kind == Rule::Kind::Nth && rule.callNumber <= number;
    });
    if (fail) ++counter->second.failures;
    return fail;
}

unsigned FaultPlan::calls(std::string_view operation) const {
    auto found = counters_.find(operation);
    return found == counters_.end() ? 0 : found->second.calls;
}

unsigned FaultPlan::failures(std::string_view operation) const {
    auto found = counters_.find(operation);
    return found == counters_.end() ? 0 : found->second.failures;
}

}  // namespace win16
