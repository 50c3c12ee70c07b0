// How every benchmark program reports: one result row per figure on standard
// output, tab-separated, which scripts/bench.sh gathers into one table:
//
//   <figure> TAB <value> TAB <unit> TAB <limit or target> TAB <met: yes|no|inconclusive|->
//
// Everything else a program has to say (single runs, spreads, the parts a
// figure is made of) goes to standard error as detail lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::bench {

// Inconclusive: the runs scatter more widely than the target allows, so
// their middle cannot say whether it was met.
enum class Met { Yes, No, NoTarget, Inconclusive };

inline Met MetIf(bool condition) { return condition ? Met::Yes : Met::No; }

void PrintRow(std::string_view figure, double value, int decimals, std::string_view unit, std::string_view limit,
              Met met);

// printf-style, one line to standard error, indented under the program's name.
void Detail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A benchmark that cannot measure says why on standard error and ends with 1,
// after running the undo of every FailCleanup alive, newest first
// (std::exit skips the destructors of the caller's locals).
[[noreturn]] void Fail(const std::string& why);

// What an object that made something outside the process (a temporary
// folder, a running simulator) does to undo it if Fail() ends the program
// while the object lives. A member of that object, registered while it lives.
class FailCleanup {
public:
    explicit FailCleanup(std::function<void()> undo);
    ~FailCleanup();
    FailCleanup(const FailCleanup&) = delete;
    FailCleanup& operator=(const FailCleanup&) = delete;

private:
    friend void Fail(const std::string& why);
    std::function<void()> undo_;
};

double Median(std::vector<double> values);
double Maximum(const std::vector<double>& values);
double Minimum(const std::vector<double>& values);
// The value below which `share` (0..1) of the values lie (nearest rank).
double Percentile(std::vector<double> values, double share);

// Text of a number for limits and details: "1.2", "773.4".
std::string Number(double value, int decimals);

}  // namespace tarkel::bench
