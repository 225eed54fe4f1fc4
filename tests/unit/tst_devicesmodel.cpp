// The devices page record: defaults, derived answers, the visible list (role filter, search,
// sort), the rail groupings, selection operations, the persisted sort, the memoised caches
// against a plain recompute, and the announcements of a merged list.
#include "DeviceFixtures.h"
#include "devices/DevicesPageModel.h"
#include "models/OpsWorkGroup.h"

#include <QCollator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A phone left without a name sorts by the text of its id, and one without an expiry counts as
// having none; tests that pass only an id rely on both.
DeviceItem phone(qint64 id, const QString &name = {}, const QString &expire = {})
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    d.expire = expire;
    return d;
}

// Keeps the list order, so comparing two results checks the sorting as well as the filtering.
QList<qint64> idsOf(const QList<DeviceItem> &list)
{
    QList<qint64> out;
    for (const DeviceItem &d : list)
        out << d.id;
    return out;
}

// A model over its own settings file. The members depend on each other in the order they are
// declared: the settings need the directory's path and the model keeps using the settings.
// Reordering them would break construction, and destruction runs the other way round.
struct Rig
{
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"z.conf"_s), QSettings::IniFormat};
    std::unique_ptr<DevicesPageModel> model;

    // An empty role stands for no ticket, that is, nobody signed in. It differs from leaving the
    // argument out, which gives personal.
    explicit Rig(std::optional<Role> role = Role::personal, const QList<DeviceItem> &devices = {})
    {
        model = std::make_unique<DevicesPageModel>(nullptr, nullptr, &settings);
        model->setSourceRole(role);
        model->setSourceDevices(devices);
    }
    // "rig->" reaches the model, "rig." the rig itself with its settings and directory.
    DevicesPageModel *operator->() const { return model.get(); }
    // Builds a new model over the same settings, as opening the page again would. Role, devices,
    // selection and wall are not carried over, and pointers or signal spies on the former model no
    // longer hold.
    void renew() { model = std::make_unique<DevicesPageModel>(nullptr, nullptr, &settings); }
};

// The visible list computed from scratch, the slow obvious way, to hold the caches against.
QList<DeviceItem> plainRows(const QList<DeviceItem> &devices, std::optional<Role> role,
                            const DeviceListCore::Filter &f, const QString &search, const QString &sortKey,
                            std::optional<std::optional<qint64>> folderOnly = {})
{
    QList<DeviceItem> out;
    for (const DeviceItem &d : devices) {
        // folderOnly has three states: unset applies the role filter, set but empty keeps every
        // phone, and set with an id keeps that folder. The last two skip role, scope and wall
        // altogether, as the rail's groups do.
        if (folderOnly) {
            if (*folderOnly && d.folderId != **folderOnly)
                continue;
        } else if (role == Role::personal) {
            if (!f.onWall.contains(d.id))
                continue;
        } else if (role == Role::staff) {
            if (f.staffScope == StaffScope::idle) {
                // In the idle scope only the work group focus narrows the list; a holder or folder
                // focus left over from the leased scope has no effect.
                if (!d.leaseIdle || (f.focusOpsGroupId && d.opsGroupId != *f.focusOpsGroupId))
                    continue;
            } else {
                // Only a truly empty holder reads as 未命名. A holder made of spaces keeps its own
                // key, so focusing 未命名 does not find it.
                const QString key = d.holder.isEmpty() ? u"未命名"_s : d.holder;
                if (d.leaseIdle || (f.focusHolder && key != *f.focusHolder) ||
                    (f.focusFolderId && d.folderId != *f.focusFolderId))
                    continue;
            }
        }
        out << d;
    }
    // The search runs after the role filter and is trimmed first, so a query of blanks filters
    // nothing.
    const QString q = search.trimmed().toLower();
    if (!q.isEmpty()) {
        // Name, id text, subtitle and folder label are searched. The holder is not, although the
        // staff rail groups by it.
        out.removeIf([&q](const DeviceItem &d) {
            return !(d.name.toLower().contains(q) || QString::number(d.id).contains(q) ||
                     d.subtitle.toLower().contains(q) || d.folderLabel.toLower().contains(q));
        });
    }
    // The locale comes from the code under test, so both sides collate alike and a difference
    // points to the caching. Numeric mode puts 设备2 before 设备10.
    QCollator coll(DeviceListCore::collationLocale());
    coll.setNumericMode(true);
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    // Any key that does not start with "remain" sorts by name, and any that does not end in "Desc"
    // sorts upwards, so an unknown key behaves like "name".
    const bool remain = sortKey.startsWith(u"remain"_s);
    const bool desc = sortKey.endsWith(u"Desc"_s);
    std::stable_sort(out.begin(), out.end(), [&](const DeviceItem &a, const DeviceItem &b) {
        if (remain) {
            const auto ea = DeviceListCore::expireMs(a.expire), eb = DeviceListCore::expireMs(b.expire);
            // Decided before the direction is looked at: phones without a readable expiry come
            // last both ascending and descending.
            if (ea.has_value() != eb.has_value())
                return ea.has_value();
            if (ea && *ea != *eb)
                return desc ? *ea > *eb : *ea < *eb;
        } else {
            // A name that is blank after trimming gives way to the id as text, so nameless phones
            // take their place among the numbers instead of gathering at one end.
            const QString ka = a.name.trimmed().isEmpty() ? QString::number(a.id) : a.name.trimmed();
            const QString kb = b.name.trimmed().isEmpty() ? QString::number(b.id) : b.name.trimmed();
            int c = coll.compare(ka, kb);
            // The collator treats "abc" and "ABC" as equal. The case-sensitive comparison then
            // fixes their order, so that it does not depend on the order of the input.
            if (c == 0)
                c = QString::compare(ka, kb, Qt::CaseSensitive);
            if (c != 0)
                return desc ? c > 0 : c < 0;
        }
        // The last tie-break is always the ascending id, even when descending. With distinct ids
        // no two phones compare equal, so there is exactly one right order to hold the caches
        // against.
        return a.id < b.id;
    });
    return out;
}

// Seconds since the epoch for a local date and time, the unit in which the expiry() test expects
// expireMs() to answer. Using local time keeps the expected values right in any time zone.
double localSecs(const QDate &d, const QTime &t = QTime(0, 0))
{
    return double(QDateTime(d, t).toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// Each test builds a Rig, changes the model through its setters and compares the derived answers.
// Most do so with hand-written ids, cachesFollowInputs() with plainRows(), and mergeAnnounces()
// with the signal the model emits. The slots share no state, so they can run alone or in any
// order.
class TestDevicesModel : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        Rig rig;
        QVERIFY(rig->selected().isEmpty());
        QVERIFY(rig->onWall().isEmpty());
        QCOMPARE(rig->cellSize(), CellSize::mid);
        QVERIFY(!rig->landscape() && !rig->showTable());
        // Open groups are kept as text keys. "all" is the key of the group without an id, so that
        // one starts open; other groups use their id as decimal text, as groupKey(12) shows below.
        QCOMPARE(rig->expandedGroupIds(), QSet<QString>{u"all"_s});
        QCOMPARE(rig->authLens(), AuthLens::none);
        QCOMPARE(rig->staffScope(), StaffScope::leased);
        QVERIFY(rig->switchRandom());
        QCOMPARE(rig->gridCols(), 3);
        QCOMPARE(rig->gridRows(), 2);
        QCOMPARE(rig->sortKey(), u"name"_s);
        QCOMPARE(rig->appPickPurpose(), AppPickPurpose::run);
        QVERIFY(!rig->prompt());
        QCOMPARE(DevicesPageText::raw(CellSize::lg), u"lg"_s);
        QCOMPARE(DevicesPageText::cellSizeFromRaw(u"sm"_s), std::optional(CellSize::sm));
        // Raw values are matched letter for letter: "Mid" is not "mid" and gives nothing instead
        // of a default.
        QVERIFY(!DevicesPageText::cellSizeFromRaw(u"Mid"_s));
        QCOMPARE(DevicesPageText::staffScopeFromRaw(u"idle"_s), std::optional(StaffScope::idle));
        QCOMPARE(rig->groupKey(12), u"12"_s);
    }

    void roleAnswers_data()
    {
        QTest::addColumn<int>("role"); // -1 none, 0 personal, 1 staff
        QTest::addColumn<int>("scope");
        QTest::addColumn<int>("focus"); // 0 none
        QTest::addColumn<bool>("viewingInbox");
        QTest::newRow("staff idle inbox") << 1 << int(StaffScope::idle) << 3 << true;
        // Group 9 carries the same 0 as group 3, but only one group is the inbox, so focusing 9 is
        // not viewing it.
        QTest::newRow("staff idle other kind 0") << 1 << int(StaffScope::idle) << 9 << false;
        QTest::newRow("staff idle no focus") << 1 << int(StaffScope::idle) << 0 << false;
        // The focus on the inbox alone is not enough: in the leased scope the answer is no.
        QTest::newRow("staff leased inbox focus") << 1 << int(StaffScope::leased) << 3 << false;
        QTest::newRow("personal") << 0 << int(StaffScope::idle) << 3 << false;
        QTest::newRow("no ticket") << -1 << int(StaffScope::idle) << 3 << false;
    }
    void roleAnswers()
    {
        QFETCH(int, role);
        QFETCH(int, scope);
        QFETCH(int, focus);
        QFETCH(bool, viewingInbox);
        Rig rig(role < 0 ? std::nullopt : std::optional(role ? Role::staff : Role::personal));
        // 3 and 9 both carry 0 as their third value and 7, listed first, does not. So the inbox
        // must be found by that value and not by position.
        rig->setSourceOpsGroups(
            {OpsWorkGroup{7, u"a"_s, 1, 0}, OpsWorkGroup{3, u"b"_s, 0, 0}, OpsWorkGroup{9, u"c"_s, 0, 0}});
        QCOMPARE(rig->inboxId(), std::optional<qint64>(3));
        rig->setStaffScope(StaffScope(scope));
        // A 0 in the table means the setter is not called, so the focus stays unset rather than
        // becoming group 0.
        if (focus)
            rig->setFocusOpsGroupId(focus);
        QCOMPARE(rig->viewingInbox(), viewingInbox);
        // Without a ticket isStaff() and isPersonal() are both false; one is not the opposite of
        // the other.
        QCOMPARE(rig->isStaff(), role == 1);
        QCOMPARE(rig->isPersonal(), role == 0);
    }

    void selectionAnswers()
    {
        DeviceItem a = phone(3), b = phone(1), c = phone(2);
        c.isShared = true;
        a.leaseIdle = true;
        // Listed as 3, 1, 2 so that an answer in list order differs from one sorted by id.
        Rig rig(Role::personal, {a, b, c});
        // An empty selection answers no, whereas a selection holding only unlisted ids, next,
        // answers yes. Emptiness is judged on the selection itself, before the unlisted ids are
        // passed over.
        QVERIFY(!rig->selectedAllIdle());
        rig->setSelected({5});
        QVERIFY(rig->selectedAllIdle()); // unlisted ids are ignored
        rig->setSelected({5, 3});
        QVERIFY(rig->selectedAllIdle());
        rig->setSelected({3, 1});
        QVERIFY(!rig->selectedAllIdle());
        // Phone 2 is shared and 5 is not in the list, so 3 and 1 are left.
        rig->setSelected({1, 2, 3, 5});
        QCOMPARE(rig->ownedSelection(), (QList<qint64>{3, 1})); // list order, shared and unlisted out
        // There are three devices but the wall is empty, and a personal account's rows are the
        // phones on the wall.
        QVERIFY(rig->rows().isEmpty());
        QVERIFY(!rig->allSelected());
        rig->setSelected({});
        QVERIFY(!rig->allSelected()); // empty list: false even with nothing selected
        rig->setOnWall({1, 3});
        rig->setSelected({1, 3});
        // allSelected() compares with the visible rows, here 1 and 3; phone 2, off the wall, does
        // not have to be selected.
        QVERIFY(rig->allSelected());
    }

    void storedSort_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("byRemain");
        QTest::addColumn<bool>("desc");
        QTest::newRow("remain") << u"remain"_s << u"remain"_s << true << false;
        QTest::newRow("remainDesc") << u"remainDesc"_s << u"remainDesc"_s << true << true;
        QTest::newRow("nameDesc") << u"nameDesc"_s << u"nameDesc"_s << false << true;
        // A stored key counts only when it matches exactly; anything else is read as "name",
        // ascending.
        QTest::newRow("letter case") << u"NameDesc"_s << u"name"_s << false << false;
        QTest::newRow("empty") << QString() << u"name"_s << false << false;
    }
    void storedSort()
    {
        QFETCH(QString, stored);
        QFETCH(QString, key);
        QFETCH(bool, byRemain);
        QFETCH(bool, desc);
        Rig rig;
        // The rig's first model was built over empty settings, so the key is written first and
        // renew() then makes a model that starts from it.
        rig.settings.setValue(u"wall-sort"_s, stored);
        rig.renew();
        QCOMPARE(rig->sortKey(), key);
        QCOMPARE(rig->sortByRemain(), byRemain);
        QCOMPARE(rig->sortDesc(), desc);
    }

    void sortTransitions_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("after");
        // Changing the dimension keeps the direction: nameDesc turned to remain gives remainDesc,
        // not remain.
        QTest::newRow("nameDesc dim remain") << u"nameDesc"_s << u"remain"_s << u"remainDesc"_s;
        QTest::newRow("name dim remain") << u"name"_s << u"remain"_s << u"remain"_s;
        QTest::newRow("remainDesc dim name") << u"remainDesc"_s << u"name"_s << u"nameDesc"_s;
        // An unknown dimension is taken as name, and the ascending direction is kept.
        QTest::newRow("remain dim other") << u"remain"_s << u"size"_s << u"name"_s;
        QTest::newRow("remain toggle") << u"remain"_s << u"toggle"_s << u"remainDesc"_s;
        QTest::newRow("remainDesc toggle") << u"remainDesc"_s << u"toggle"_s << u"remain"_s;
        QTest::newRow("name toggle") << u"name"_s << u"toggle"_s << u"nameDesc"_s;
        // An unreadable key counts as name ascending, so toggling it gives nameDesc and writes a
        // proper key over the junk.
        QTest::newRow("junk toggle") << u"bogus"_s << u"toggle"_s << u"nameDesc"_s;
        QTest::newRow("junk dim name") << u"bogus"_s << u"name"_s << u"name"_s;
    }
    void sortTransitions()
    {
        QFETCH(QString, stored);
        QFETCH(QString, op);
        QFETCH(QString, after);
        Rig rig;
        rig.settings.setValue(u"wall-sort"_s, stored);
        rig.renew();
        if (op == u"toggle"_s)
            rig->toggleSortDir();
        else
            rig->setSortDim(op);
        QCOMPARE(rig->sortKeyRaw(), after);
        // The setter stores the new key at once; there is no separate save step that a caller
        // could forget.
        QCOMPARE(rig.settings.value(u"wall-sort"_s).toString(), after);
        // A new page over the same settings file finds it.
        rig.settings.sync();
        QSettings again(rig.dir.filePath(u"z.conf"_s), QSettings::IniFormat);
        QCOMPARE(again.value(u"wall-sort"_s).toString(), after);
        DevicesPageModel second(nullptr, nullptr, &again);
        QCOMPARE(second.sortKey(), after);
    }

    void roleFilter_data()
    {
        QTest::addColumn<int>("role"); // -1 none, 0 personal, 1 staff
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("holder"); // "-" none
        QTest::addColumn<qint64>("folder");  // 0 none
        QTest::addColumn<qint64>("opsGroup");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("no ticket: all")
            << -1 << 0 << u"-"_s << qint64(0) << qint64(0) << QList<qint64>{1, 2, 3, 4, 5, 6};
        // The holder and folder focus are set here too, yet personal shows exactly the wall. Id 99
        // is on the wall but not in the list, and is left out quietly.
        QTest::newRow("personal: the wall")
            << 0 << 0 << u"a"_s << qint64(10) << qint64(0) << QList<qint64>{2, 5};
        QTest::newRow("leased") << 1 << 0 << u"-"_s << qint64(0) << qint64(0) << QList<qint64>{1, 2, 3, 4};
        // Only phone 3 has an empty holder. Phone 4's holder is two spaces, which is not the same
        // as none.
        QTest::newRow("leased unnamed")
            << 1 << 0 << u"未命名"_s << qint64(0) << qint64(0) << QList<qint64>{3};
        QTest::newRow("leased holder a") << 1 << 0 << u"a"_s << qint64(0) << qint64(0) << QList<qint64>{1, 2};
        QTest::newRow("leased a folder 10")
            << 1 << 0 << u"a"_s << qint64(10) << qint64(0) << QList<qint64>{2};
        QTest::newRow("idle") << 1 << 1 << u"-"_s << qint64(0) << qint64(0) << QList<qint64>{5, 6};
        QTest::newRow("idle ignores holder, folder")
            << 1 << 1 << u"a"_s << qint64(10) << qint64(0) << QList<qint64>{5, 6};
        // Holder a and folder 10 would match no idle phone; the answer of 6 shows that only the
        // work group narrows the idle list.
        QTest::newRow("idle group 7") << 1 << 1 << u"a"_s << qint64(10) << qint64(7) << QList<qint64>{6};
    }
    void roleFilter()
    {
        QFETCH(int, role);
        QFETCH(int, scope);
        QFETCH(QString, holder);
        QFETCH(qint64, folder);
        QFETCH(qint64, opsGroup);
        QFETCH(QList<qint64>, ids);
        QList<DeviceItem> list;
        const QStringList holders = {u"a"_s, u"a"_s, QString(), u"  "_s, QString(), QString()};
        // Phones 1 to 4 are leased, 5 and 6 idle. Only phone 2 lies in folder 10 and only phone 6
        // in work group 7, so each focus has an answer of its own.
        for (int i = 0; i < 6; ++i) {
            DeviceItem d = phone(i + 1, u"p"_s + QString::number(i + 1));
            d.holder = holders.at(i);
            d.folderId = i == 1 ? 10 : 0;
            d.leaseIdle = i >= 4;
            d.opsGroupId = i == 5 ? 7 : 1;
            list << d;
        }
        Rig rig(role < 0 ? std::nullopt : std::optional(role ? Role::staff : Role::personal), list);
        rig->setOnWall({2, 5, 99});
        rig->setStaffScope(StaffScope(scope));
        if (holder != u"-"_s)
            rig->setFocusHolder(holder);
        if (folder)
            rig->setFocusFolderId(folder);
        if (opsGroup)
            rig->setFocusOpsGroupId(opsGroup);
        QCOMPARE(idsOf(rig->rows()), ids);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("ids");
        // The query becomes "abc". It finds phone 2 by its folder label and phone 1 inside its
        // name, and the result is in name order: "two" before "xabcx".
        QTest::newRow("trimmed, any case") << u"  ABC\n"_s << QList<qint64>{2, 1};
        // Part of the id is enough: 12 is found in the middle of 3120.
        QTest::newRow("id text") << u"12"_s << QList<qint64>{3120};
        QTest::newRow("subtitle") << u"华东"_s << QList<qint64>{4};
        QTest::newRow("holder never") << u"zed"_s << QList<qint64>{};
        QTest::newRow("empty") << u" "_s << QList<qint64>{3120, 4, 2, 1};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, ids);
        DeviceItem a = phone(1, u"xabcx"_s), b = phone(2, u"two"_s), c = phone(3120, u"c"_s),
                   d = phone(4, u"d"_s);
        b.folderLabel = u"Abc"_s;
        d.subtitle = u"华东一区"_s;
        d.holder = u"zed"_s;
        // With no role there is no role filter, so rows() and the group without an id must give
        // the same list for each query.
        Rig rig(std::nullopt, {a, b, c, d});
        rig->setSourceDeviceFilter(query);
        QCOMPARE(idsOf(rig->rows()), ids);
        QCOMPARE(idsOf(rig->filteredGroupDevices(std::nullopt)), ids);
    }

    void sort_data()
    {
        QTest::addColumn<QString>("sortKey");
        QTest::addColumn<QList<DeviceItem>>("devices");
        QTest::addColumn<QList<qint64>>("ids");
        // The phones have no names, only expiries. The dates come in three spellings, one of them
        // with blanks around it; 永久 and the empty text are no dates.
        const QList<DeviceItem> expiries = {phone(5, {}, u"2026-10-02T00:00:00"_s), phone(9, {}, u""_s),
                                            phone(1, {}, u"2026-10-01 08:30:00"_s), phone(7, {}, u"永久"_s),
                                            phone(2, {}, u" 2026-10-01\n"_s)};
        // Phone 2 expires at midnight and phone 1 at 08:30 the same day, phone 5 the day after; 7
        // and 9 have no date and close the list by id.
        QTest::newRow("remain") << u"remain"_s << expiries << QList<qint64>{2, 1, 5, 7, 9};
        // Only the dated phones are reversed. 7 and 9 stay last and in the same order.
        QTest::newRow("remainDesc") << u"remainDesc"_s << expiries << QList<qint64>{5, 1, 2, 7, 9};
        const QList<DeviceItem> same = {phone(9, u"同名"_s), phone(4, u"同名"_s), phone(3, u"Alpha"_s)};
        QTest::newRow("same name asc") << u"name"_s << same << QList<qint64>{3, 4, 9};
        // Descending puts the names the other way round, but phones with one name keep ascending
        // ids: 4 before 9.
        QTest::newRow("same name desc") << u"nameDesc"_s << same << QList<qint64>{4, 9, 3};
        const QList<DeviceItem> numeric = {phone(1, u"设备10"_s), phone(2, u"设备2"_s), phone(3, u"设备1"_s)};
        QTest::newRow("numbers by value") << u"name"_s << numeric << QList<qint64>{3, 2, 1};
        // Phones 30 and 100 have blank names and sort as "30" and "100", so the order is 25, 30,
        // 100 and then b.
        const QList<DeviceItem> blanks = {phone(30, u"  "_s), phone(2, u"25"_s), phone(100, QString()),
                                          phone(4, u"b"_s)};
        QTest::newRow("blank names by id text") << u"name"_s << blanks << QList<qint64>{2, 30, 100, 4};
        const QList<DeviceItem> cased = {phone(1, u"abc"_s), phone(2, u"ABC"_s), phone(3, u"Abd"_s)};
        QTest::newRow("case only: fixed order") << u"name"_s << cased << QList<qint64>{2, 1, 3};
        // The tie-break on letter case does turn with the direction, unlike the one on ids:
        // ascending has ABC before abc, descending abc before ABC.
        QTest::newRow("case only desc") << u"nameDesc"_s << cased << QList<qint64>{3, 1, 2};
        QTest::newRow("junk key reads name") << u"whatever"_s << numeric << QList<qint64>{3, 2, 1};
    }
    void sort()
    {
        QFETCH(QString, sortKey);
        QFETCH(QList<DeviceItem>, devices);
        QFETCH(QList<qint64>, ids);
        Rig rig(std::nullopt, devices);
        rig.settings.setValue(u"wall-sort"_s, sortKey);
        rig.renew();
        // renew() has dropped the devices, so they are given again. The role needs no second call,
        // as this rig never had one.
        rig->setSourceDevices(devices);
        QCOMPARE(idsOf(rig->rows()), ids);
    }

    void expiry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("secs"); // NaN: none
        // The column holds doubles, so NaN marks an expected "no expiry". NaN equals nothing,
        // itself included, which is why expiry() asks std::isnan() instead of comparing.
        const double nan = std::nan("");
        QTest::newRow("date") << u"2026-10-01"_s << localSecs(QDate(2026, 10, 1));
        QTest::newRow("blank time") << u"2026-10-01 08:30:00"_s
                                    << localSecs(QDate(2026, 10, 1), QTime(8, 30));
        QTest::newRow("T time") << u"2026-10-02T00:00:00"_s << localSecs(QDate(2026, 10, 2));
        // The clock time is taken as written and read as local time; the +08:00 does not shift it.
        QTest::newRow("offset ignored")
            << u"2026-10-01T08:30:00+08:00"_s << localSecs(QDate(2026, 10, 1), QTime(8, 30));
        // The half second is dropped as well, and the answer is a whole 08:30:00.
        QTest::newRow("fraction, Z ignored")
            << u"2026-10-01T08:30:00.5Z"_s << localSecs(QDate(2026, 10, 1), QTime(8, 30));
        QTest::newRow("date then words") << u"2026-10-01 到期"_s << localSecs(QDate(2026, 10, 1));
        // A time without seconds is not read as a time. Only the date counts, so the expiry falls
        // at midnight and not at 08:30.
        QTest::newRow("short time: date") << u"2026-10-01 08:30"_s << localSecs(QDate(2026, 10, 1));
        // A day missing from the calendar gives no expiry; it is not rolled over into March.
        QTest::newRow("bad day") << u"2026-02-30"_s << nan;
        QTest::newRow("words") << u"永久"_s << nan;
        QTest::newRow("empty") << u"  "_s << nan;
        QTest::newRow("slashes") << u"2026/10/01"_s << nan;
    }
    void expiry()
    {
        QFETCH(QString, text);
        QFETCH(double, secs);
        const auto got = DeviceListCore::expireMs(text);
        if (std::isnan(secs))
            QVERIFY(!got);
        else
            QCOMPARE(got, std::optional(secs));
    }

    void groupings()
    {
        QList<DeviceItem> list;
        const QStringList holders = {u"b"_s, QString(), u"a"_s, u"b"_s};
        // Four leased phones in folder 5. The first has no folder label while the others say "F",
        // which lets the test see which phone a group takes its label from.
        for (int i = 0; i < 4; ++i) {
            DeviceItem d = phone(i + 1);
            d.holder = holders.at(i);
            d.folderId = 5;
            d.folderLabel = i == 0 ? QString() : u"F"_s;
            list << d;
        }
        DeviceItem idle = phone(9);
        idle.leaseIdle = true;
        idle.opsGroupId = 7;
        DeviceItem shared = phone(10), granted = phone(11), plain = phone(12);
        shared.isShared = true;
        // These three are idle, so they stay out of the holder groups and leasedDevices(), and
        // differ only in being shared, being granted, or neither.
        shared.leaseIdle = granted.leaseIdle = plain.leaseIdle = true;
        granted.authPeer = u"peer"_s;
        list << idle << shared << granted << plain;
        Rig rig(Role::staff, list);
        // Holder b counts phones 1 and 4. The two holders with one phone each stay in list order,
        // 未命名 before a, and are not sorted by name.
        QCOMPARE(rig->holders(), (QList<HolderCount>{{u"b"_s, 2}, {u"未命名"_s, 1}, {u"a"_s, 1}}));
        QCOMPARE(rig->folders(u"b"_s), (QList<FolderCount>{{5, u"常用（未分组）"_s, 2}}));
        QCOMPARE(rig->folders(u"未命名"_s), (QList<FolderCount>{{5, u"F"_s, 1}}));
        QCOMPARE(idsOf(rig->leasedDevices()), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(idsOf(rig->receivedDevices()), (QList<qint64>{10}));
        // An idle phone with an authPeer counts as granted and a shared one as received; phone 12
        // has neither mark and appears in neither list.
        QCOMPARE(idsOf(rig->grantedDevices()), (QList<qint64>{11}));
        QVERIFY(rig->filteredAuthDevices(AuthLens::none).isEmpty());
        QCOMPARE(idsOf(rig->filteredAuthDevices(AuthLens::received)), (QList<qint64>{10}));
        QCOMPARE(idsOf(rig->devicesInGroup(5)), (QList<qint64>{1, 2, 3, 4}));
        // No group id means the whole list, idle phones included, whatever the scope is.
        QCOMPARE(rig->devicesInGroup(std::nullopt).size(), list.size());
        QCOMPARE(rig->idleCount(7), 1);
        // 0 is counted like any other group id, not as "all": phones 10, 11 and 12 have no work
        // group set, and phone 9, in group 7, is left out.
        QCOMPARE(rig->idleCount(0), 3);
        QCOMPARE(rig->idleCount(8), 0);
    }

    void wallAndBatch()
    {
        Rig rig(Role::personal, {phone(1, u"a"_s), phone(2, u"b"_s), phone(3, u"c"_s)});
        QSignalSpy banners(rig.model.get(), &DevicesPageModel::bannerChanged);
        // Select all works on the visible rows, and with an empty wall there are none: the model
        // raises a banner and leaves the selection alone.
        rig->toggleAll();
        QCOMPARE(rig->banner(), u"请先在左侧勾选设备以上墙"_s);
        QVERIFY(rig->selected().isEmpty());
        // Putting a phone on the wall does not select it; the two are separate sets for a personal
        // account.
        rig->toggleWall(1);
        QCOMPARE(rig->onWall(), QSet<qint64>{1});
        QVERIFY(rig->selected().isEmpty());
        rig->toggleBatch(1);
        rig->toggleWall(1); // off the wall: out of the selection too
        QVERIFY(rig->onWall().isEmpty() && rig->selected().isEmpty());
        rig->setOnWall({1});
        rig->toggleGroup({phone(1), phone(2)}); // some missing: all on
        QCOMPARE(rig->onWall(), (QSet<qint64>{1, 2}));
        rig->setSelected({1, 2, 3});
        rig->toggleGroup({phone(1), phone(2)}); // all there: all off, and unselected
        QVERIFY(rig->onWall().isEmpty());
        QCOMPARE(rig->selected(), QSet<qint64>{3});
        // An empty group is trivially "all there". It must still change nothing, or phone 3 would
        // be in danger of losing its selection.
        rig->toggleGroup({});
        QCOMPARE(rig->selected(), QSet<qint64>{3});
        // Phone 3 is selected but off the wall. For a personal account the selection does not
        // count as being on the wall.
        QVERIFY(rig->isOnWall(3) == false);

        // toggleAll over a search that hides a selected phone leaves that one alone.
        rig->setOnWall({1, 2, 3});
        rig->setSelected({1, 3});
        rig->setSourceDeviceFilter(u"a"_s);
        // The search leaves only phone 1 visible, and it is selected, so this is true although
        // phone 2 on the wall is not.
        QVERIFY(rig->allSelected());
        rig->toggleAll();
        QCOMPARE(rig->selected(), QSet<qint64>{3});
        rig->toggleAll();
        QCOMPARE(rig->selected(), (QSet<qint64>{1, 3}));

        Rig staff(Role::staff, {phone(1), phone(2)});
        staff->toggleWall(1); // staff: the batch selection
        QCOMPARE(staff->selected(), QSet<qint64>{1});
        QVERIFY(staff->onWall().isEmpty());
        // For staff there is no wall: isOnWall() answers from the selection, while onWall() stays
        // empty.
        QVERIFY(staff->isOnWall(1));
        staff->toggleGroup({phone(1), phone(2)});
        QCOMPARE(staff->selected(), (QSet<qint64>{1, 2}));
        // Neither phone is idle, so this scope shows no rows. toggleAll() then gives the staff
        // banner, and the selection made in the leased scope survives.
        staff->setStaffScope(StaffScope::idle);
        staff->toggleAll();
        QCOMPARE(staff->banner(), u"当前没有可勾选设备"_s);
        QCOMPARE(staff->selected(), (QSet<qint64>{1, 2}));

        QVERIFY(rig->isGroupOpen(std::nullopt));
        // The group without an id and the numbered groups open and close independently of each
        // other.
        rig->toggleGroupOpen(std::nullopt);
        QVERIFY(!rig->isGroupOpen(std::nullopt));
        QVERIFY(!rig->isGroupOpen(12));
        rig->toggleGroupOpen(12);
        QVERIFY(rig->isGroupOpen(12));
    }

    void marquee_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("additive");
        QTest::addColumn<QList<qint64>>("after"); // {-1}: unchanged
        // Both sides are too short for a drag, so it counts as none: the selection stays even
        // though the rectangle is not additive.
        QTest::newRow("too small") << QRectF(0, 0, 5, 4) << false << QList<qint64>{-1};
        // One long side is enough to count, even at zero height. The line runs from x = 0 to 100
        // and phone 3 starts at x = 100, so merely touching an edge does not select it.
        QTest::newRow("flat but wide") << QRectF(0, 50, 100, 0) << false << QList<qint64>{1, 2};
        QTest::newRow("replace") << QRectF(110, 0, 20, 20) << false << QList<qint64>{3};
        QTest::newRow("union") << QRectF(110, 0, 20, 20) << true << QList<qint64>{3, 9};
        QTest::newRow("miss clears") << QRectF(500, 500, 20, 20) << false << QList<qint64>{};
        QTest::newRow("miss keeps") << QRectF(500, 500, 20, 20) << true << QList<qint64>{9};
        // Dragging up and to the left gives negative sizes. The rectangle covers the same 110 to
        // 130 as the "replace" row and must pick the same phone.
        QTest::newRow("dragged backwards") << QRectF(130, 20, -20, -20) << false << QList<qint64>{3};
    }
    void marquee()
    {
        QFETCH(QRectF, rect);
        QFETCH(bool, additive);
        QFETCH(QList<qint64>, after);
        // Three cells 40 wide with gaps of 10, at x = 0, 50 and 100.
        const QHash<qint64, QRectF> frames = {
            {1, QRectF(0, 0, 40, 80)}, {2, QRectF(50, 0, 40, 80)}, {3, QRectF(100, 0, 40, 80)}};
        Rig rig(Role::personal, {phone(1), phone(2), phone(3)});
        // 9 has no frame, so no rectangle can hit it: finding it afterwards means the old
        // selection was kept, missing it means it was replaced.
        rig->setSelected({9});
        rig->applyMarquee(frames, rect, additive);
        QList<qint64> got = rig->selected().values();
        // A QSet gives its values in no fixed order, so they are sorted before being compared.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, after == QList<qint64>{-1} ? QList<qint64>{9} : after);
        QVERIFY(rig->onWall().isEmpty());
    }

    // Every input changed once; the list and the rail lists always equal a plain recompute.
    void cachesFollowInputs()
    {
        QList<DeviceItem> list = DeviceFixtures::phones(Role::staff, 400, 3);
        Rig rig(Role::staff, list);
        // f, search and role mirror what the model has been told. Each step below assigns the
        // mirror inside the setter's argument, so both sides get the same value; a new step must
        // do likewise, or the check fails for the wrong reason.
        DeviceListCore::Filter f;
        QString search;
        std::optional<Role> role = Role::staff;
        // Compares three lists after each step: the rows, the group without an id, and folder 103.
        // They may be cached apart, so a stale one shows even when the others are right.
        auto check = [&](const char *step) {
            // The sort key is read from the model, so this test checks only that the lists obey
            // the key; how the key changes is covered by sortTransitions().
            const QString key = rig->sortKey();
            const bool same = idsOf(rig->rows()) == idsOf(plainRows(list, role, f, search, key)) &&
                              idsOf(rig->filteredGroupDevices(std::nullopt)) ==
                                  idsOf(plainRows(list, role, f, search, key, std::optional<qint64>())) &&
                              idsOf(rig->filteredGroupDevices(103)) ==
                                  idsOf(plainRows(list, role, f, search, key, std::optional<qint64>(103)));
            if (!same)
                qWarning() << "differs after" << step;
            return same;
        };
        QVERIFY(check("start"));
        rig->setSourceDeviceFilter(search = u" 设备1"_s);
        QVERIFY(check("search"));
        rig->setSortDim(u"remain"_s);
        QVERIFY(check("sort dimension"));
        rig->toggleSortDir();
        QVERIFY(check("sort direction"));
        rig->setFocusHolder(f.focusHolder = u"alice"_s);
        QVERIFY(check("holder focus"));
        rig->setFocusFolderId(f.focusFolderId = 103);
        QVERIFY(check("folder focus"));
        // The holder and folder focus stay set on both sides, so this also checks that the idle
        // scope passes over them.
        rig->setStaffScope(f.staffScope = StaffScope::idle);
        QVERIFY(check("scope"));
        rig->setFocusOpsGroupId(f.focusOpsGroupId = 7);
        QVERIFY(check("work group focus"));
        // Records changed in place: the sort order is patched, not rebuilt.
        list[3].name = u"设备1 甲"_s;
        // The list is sorted by expiry, descending, at this point, so this edit moves a phone,
        // while the leaseIdle flip below takes one into or out of the idle rows.
        list[8].expire = u"2019-05-05"_s;
        list[12].leaseIdle = !list[12].leaseIdle;
        rig->setSourceDevices(list);
        QVERIFY(check("same places"));
        // Changing the dimension keeps the descending direction set earlier, so this runs under
        // nameDesc.
        rig->setSortDim(u"name"_s);
        list[20].name = u"000"_s;
        rig->setSourceDevices(list);
        QVERIFY(check("same places, by name"));
        rig->setSortDim(u"remain"_s);
        list[5].name = u"设备1 改"_s;
        list[7].expire = u"2020-01-01"_s;
        list[9].leaseIdle = !list[9].leaseIdle;
        // One phone moves, one goes and one is added, so positions no longer match the previous
        // list and a patch by position would mix phones up.
        list.move(0, 300);
        list.removeAt(11);
        // Its name matches the search, but it is not idle: it must turn up in the group without an
        // id and stay out of the rows.
        list << phone(99999, u"设备1 新"_s, u"2027-01-01"_s);
        rig->setSourceDevices(list);
        QVERIFY(check("devices"));
        rig->setSourceRole(role = Role::personal);
        QVERIFY(check("role"));
        QSet<qint64> wall;
        // Every third phone goes on the wall, enough to tell the wall's rows from the full list.
        for (int i = 0; i < list.size(); i += 3)
            wall.insert(list.at(i).id);
        rig->setOnWall(f.onWall = wall);
        QVERIFY(check("wall"));
        rig->setSourceDeviceFilter(search = QString());
        QVERIFY(check("search cleared"));
        rig->setSortDim(u"name"_s);
        QVERIFY(check("back to name"));
        // With no role the wall and every focus stop filtering, so the rows are the whole list.
        rig->setSourceRole(role = std::nullopt);
        QVERIFY(check("signed out"));
    }

    void mergeAnnounces()
    {
        QList<DeviceItem> list = DeviceFixtures::phones(Role::personal, 200, 5);
        Rig rig(Role::personal, list);
        QSet<qint64> wall;
        // Personal rows are what is on the wall, so all phones go up; otherwise changes to the
        // list would be hidden and nothing announced.
        for (const DeviceItem &d : list)
            wall.insert(d.id);
        rig->setOnWall(wall);
        // Connected only after the set-up, so the signals from filling the list and the wall are
        // not counted.
        QSignalSpy spy(rig.model.get(), &DevicesPageModel::rowsChanged);

        // A new list object with equal content must be silent: what counts is the comparison of
        // the records, not the call.
        rig->setSourceDevices(QList<DeviceItem>(list)); // nothing changed
        QCOMPARE(spy.count(), 0);

        QList<DeviceItem> renamed = list;
        renamed[40].name = u"0000 改名"_s; // sorts to the front
        rig->setSourceDevices(renamed);
        QCOMPARE(spy.count(), 1);
        // takeFirst() also empties the spy, which is why counting can start again from zero.
        const auto d = spy.takeFirst().at(0).value<RowsDelta>();
        QVERIFY(d.added.isEmpty() && d.removed.isEmpty());
        QCOMPARE(d.changed, QList<qint64>{list[40].id});
        // Only the phone that jumped is reported as moved, not those that slid down by one to make
        // room.
        QCOMPARE(d.moved, QList<qint64>{list[40].id});
        QCOMPARE(rig->rows().first().id, list[40].id);

        QList<DeviceItem> fewer = renamed;
        fewer.removeAt(3);
        fewer << phone(1, u"新机"_s);
        // Phone 1 is put on the wall before the list brings it, or the personal filter would hide
        // it and there would be nothing to add. The spy is cleared afterwards, so only the merge
        // is counted.
        rig->setOnWall(wall + QSet<qint64>{1});
        spy.clear();
        rig->setSourceDevices(fewer);
        QCOMPARE(spy.count(), 1);
        const auto e = spy.takeFirst().at(0).value<RowsDelta>();
        QCOMPARE(e.added, QList<qint64>{1});
        QCOMPARE(e.removed, QList<qint64>{list[3].id});
        // The phones behind the removed one all shift by a place, but their order among themselves
        // is unchanged, so none of them is reported as moved.
        QVERIFY(e.changed.isEmpty() && e.moved.isEmpty());
        // A phone that leaves the list stays selected and on the wall.
        QVERIFY(rig->onWall().contains(list[3].id));
    }
};

// The test class is declared in a .cpp file, so the moc output included below has to follow it for
// the slots to be found.
QTEST_GUILESS_MAIN(TestDevicesModel)
#include "tst_devicesmodel.moc"
