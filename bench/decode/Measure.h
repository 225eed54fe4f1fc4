#pragma once

#include <QtGlobal>

// Process-level figures for the benchmark.
namespace Measure {
double selfCpuMs();     // user + system CPU of this process so far
double childrenCpuMs(); // the same for waited-for child processes
double rssMb();         // resident set size now
} // namespace Measure
