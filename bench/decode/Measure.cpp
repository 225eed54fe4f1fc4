/*
 * Asks the kernel for CPU totals, which callers read twice and subtract, and for the current
 * resident memory.
 */
#include "Measure.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

namespace {
double cpuMs(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return (double(ru.ru_utime.tv_sec) + double(ru.ru_stime.tv_sec)) * 1000.0 +
           (double(ru.ru_utime.tv_usec) + double(ru.ru_stime.tv_usec)) / 1000.0;
}
} // namespace

double Measure::selfCpuMs()
{
    return cpuMs(RUSAGE_SELF);
}

double Measure::childrenCpuMs()
{
    return cpuMs(RUSAGE_CHILDREN);
}

double Measure::rssMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() < 2)
        return 0;
    // The second field counts resident pages: 25600 pages of 4096 bytes give 100 MB.
    return double(parts[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
