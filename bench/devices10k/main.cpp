// devices10k: the devices page's list logic on 10,000 phones of a customer account, all on the
// wall, with the block of all phones open in the rail. Each figure is the median of 20 runs in
// milliseconds:
//   devices10k_resort_ms   sort dimension name → remain until the list and the open rail block are current
//   devices10k_requery_ms  the same reads again with nothing changed
//   devices10k_filter_ms   one search keystroke until the list is current
//   devices10k_refresh_ms  a refreshed list of 10,000 with one phone changed, merged by id, until the
//                          list and the groupings are current and that phone alone is announced
#include "DeviceFixtures.h"
#include "devices/DevicesPageModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPhones = 10000;
constexpr int kRuns = 20;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// A copy whose texts share nothing with the original, as a list parsed from a new reply would.
QList<DeviceItem> deepCopy(const QList<DeviceItem> &in)
{
    const auto fresh = [](const QString &s) { return QString(s.constData(), s.size()); };
    QList<DeviceItem> out;
    out.reserve(in.size());
    for (const DeviceItem &d : in) {
        DeviceItem c = d;
        c.name = fresh(d.name);
        c.subtitle = fresh(d.subtitle);
        c.expire = fresh(d.expire);
        c.catalogue = fresh(d.catalogue);
        c.folderLabel = fresh(d.folderLabel);
        c.holder = fresh(d.holder);
        c.opsGroupName = fresh(d.opsGroupName);
        c.probeSeverity = fresh(d.probeSeverity);
        c.authPeer = fresh(d.authPeer);
        out << c;
    }
    return out;
}

// Reads what the page shows: the list and the open block of all phones.
qsizetype readShown(const DevicesPageModel &m)
{
    return m.rows().size() + m.filteredGroupDevices(std::nullopt).size();
}

qsizetype readGroupings(const DevicesPageModel &m)
{
    return readShown(m) + m.grantedDevices().size() + m.receivedDevices().size() +
           m.filteredAuthDevices(AuthLens::granted).size() + m.leasedDevices().size() + m.holders().size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"bench.conf"_s), QSettings::IniFormat);

    const QList<DeviceItem> phones = DeviceFixtures::phones(Role::personal, kPhones, 7);
    DevicesPageModel model(nullptr, nullptr, &settings);
    model.setSourceRole(Role::personal);
    double firstLoad = timed([&] {
        model.setSourceDevices(phones);
        readShown(model);
    });
    QSet<qint64> all;
    for (const DeviceItem &d : phones)
        all.insert(d.id);
    model.setOnWall(all);
    if (model.rows().size() != kPhones || !model.isGroupOpen(std::nullopt)) {
        std::fprintf(stderr, "devices10k: the wall does not hold every phone\n");
        return 1;
    }

    QList<double> resort, requery, filter, refresh;
    for (int r = 0; r < kRuns; ++r) {
        model.setSortDim(u"name"_s);
        readShown(model);
        resort << timed([&] {
            model.setSortDim(u"remain"_s);
            readShown(model);
        });
        requery << timed([&] { readShown(model); });
    }
    model.setSortDim(u"name"_s);

    for (int r = 0; r < kRuns; ++r) {
        model.setSourceDeviceFilter(u"设备"_s);
        readShown(model);
        filter << timed([&] {
            model.setSourceDeviceFilter(u"设备1"_s);
            model.rows();
        });
    }
    model.setSourceDeviceFilter(QString());
    readGroupings(model);

    QList<DeviceItem> current = phones;
    int wrongAnnouncements = 0;
    for (int r = 0; r < kRuns; ++r) {
        QList<DeviceItem> next = deepCopy(current);
        const int at = (r * 487) % kPhones;
        next[at].name = u"改名 "_s + QString::number(r);
        const qint64 changedId = next.at(at).id;
        QList<qint64> announced;
        auto c = QObject::connect(&model, &DevicesPageModel::rowsChanged, [&](const RowsDelta &d) {
            announced << d.added << d.removed << d.moved << d.changed;
        });
        refresh << timed([&] {
            model.setSourceDevices(next);
            readGroupings(model);
        });
        QObject::disconnect(c);
        const bool sawIt = announced.removeAll(changedId) > 0;
        if (!announced.isEmpty() || !sawIt)
            ++wrongAnnouncements;
        current = next;
    }

    if (qEnvironmentVariableIsSet("DEVICES10K_DETAIL")) {
        DeviceListCore core;
        core.setDevices(phones);
        core.setRole(Role::personal);
        DeviceListCore::Filter f;
        f.onWall = all;
        core.setFilter(f);
        core.rows();
        std::printf("core sort remain: %.3f\n", timed([&] {
                        core.setSortKey(u"remain"_s);
                        core.rowIds();
                    }));
        std::printf("core sort name: %.3f\n", timed([&] {
                        core.setSortKey(u"name"_s);
                        core.rowIds();
                    }));
        std::printf("core rail all: %.3f\n", timed([&] { core.filteredGroupDevices(std::nullopt); }));
        std::printf("core search: %.3f\n", timed([&] {
                        core.setSearchText(u"设备1"_s);
                        core.rowIds();
                    }));
        std::printf("core search none: %.3f\n", timed([&] {
                        core.setSearchText(QString());
                        core.rowIds();
                    }));
        QList<DeviceItem> next = deepCopy(phones);
        next[5].name = u"x"_s;
        std::printf("core merge: %.3f\n", timed([&] { core.setDevices(next); }));
        std::printf("core rows after merge: %.3f\n", timed([&] { core.rowIds(); }));
    }
    std::printf("devices10k_first_load_ms: %.3f\n", firstLoad);
    std::printf("devices10k_wrong_announcements: %d\n", wrongAnnouncements);
    std::printf("devices10k_resort_ms: %.3f\n", median(resort));
    std::printf("devices10k_requery_ms: %.3f\n", median(requery));
    std::printf("devices10k_filter_ms: %.3f\n", median(filter));
    std::printf("devices10k_refresh_ms: %.3f\n", median(refresh));
    return 0;
}
