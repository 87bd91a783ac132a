/*
 * Checks how cameras are recognised as the same device and how the groups of several centers
 * become one list. Probe results are merged into a cache by center key; collectCameraCards
 * flattens the cache into cards and drops duplicates, cameraListSections groups the cards by
 * algorithm, and rebuildCameraList puts them into a QListWidget. The earlier tests call these
 * functions on plain values, with made-up network entries and subnet scores in place of the
 * machine's own. The widget tests need a QApplication, which their fixture creates when there is
 * none.
 */
#include "devices/BaseCameraIdentity.h"
#include "devices/CameraCards.h"
#include "devices/CameraGroupList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QNetworkInterface>
#include <QSignalSpy>

namespace gt = algPlatform::GrpcTypes;

namespace {

// An id of this form stands for the same group wherever it appears, so cards that share it across
// centers can be merged. Ids such as cam_1 can repeat by chance and stay apart.
const std::string kGenerated = "vc_3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// A negative type adds no switch at all, which is not the same as a disabled one.
gt::VirtualCameraInfo groupOf(const std::string &id, int enabledType = -1, const std::string &name = {}) {
    gt::VirtualCameraInfo g;
    g.camera_id = id;
    g.display_name = name;
    if (enabledType >= 0) {
        gt::AlgorithmSwitch s;
        s.algorithm_type = enabledType;
        s.enable = true;
        g.param_with_pose.switches.push_back(s);
    }
    return g;
}

CenterCacheEntry entryOf(const std::string &ip, int port, bool online, std::vector<gt::VirtualCameraInfo> groups,
                         const std::string &deviceId = {}) {
    CenterCacheEntry e;
    e.info.ip = ip;
    e.info.grpc_port = port;
    e.info.device_id = deviceId;
    e.online = online;
    e.cameraGroups = std::move(groups);
    return e;
}

// Carries the fields localSubnetScore reads from a network entry, so the test can describe
// interfaces that this machine does not have.
struct Entry {
    QHostAddress address;
    int prefixLength;
    int interfaceType;
};

TEST(BaseCameraIdentity, NamesPortsAndPairing) {
    gt::DeviceInfo d;
    // The leading tn_device_ is dropped, the space becomes a hyphen and the rest is put in
    // capitals.
    d.type_name = "tn_device_k3 pro";
    EXPECT_EQ(normalizeDeviceName(d), QStringLiteral("K3-PRO"));
    // With no type name the device name is used: camera_ab_01 loses its prefix and its trailing
    // number. Cam1 below does not have that shape and gives UNKNOWN.
    d.type_name.clear();
    d.name = "camera_ab_01";
    EXPECT_EQ(normalizeDeviceName(d), QStringLiteral("AB"));
    d.name = "Cam1";
    EXPECT_EQ(normalizeDeviceName(d), QStringLiteral("UNKNOWN"));
    // The type name takes precedence, since name still holds Cam1; the double underscore shrinks
    // to one hyphen.
    d.type_name = "a__b";
    EXPECT_EQ(normalizeDeviceName(d), QStringLiteral("A-B"));

    // Outer spaces and a port are cut. In fe80::1 the last part looks like a port but belongs to
    // the address, so more than one colon leaves the text alone.
    EXPECT_EQ(stripPortSuffix(" 10.0.0.5:8080 "), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(stripPortSuffix("fe80::1"), QStringLiteral("fe80::1"));
    // A bracketed address comes back unchanged, port included.
    EXPECT_EQ(hostWithoutPort("[::1]:80"), QStringLiteral("[::1]:80"));
    EXPECT_EQ(hostWithoutPort("host:80"), QStringLiteral("host"));

    gt::DeviceInfo camera;
    gt::BaseCameraStatus status;
    // The MACs differ in case and separator only, and still match.
    camera.mac = "AA:BB:CC:00:11:22";
    status.mac = "aa-bb-cc-00-11-22";
    EXPECT_TRUE(isSameBaseCamera(camera, status));
    // With the MAC gone on one side the address decides, compared without its port.
    camera.mac.clear();
    camera.ip = "10.0.0.5:8080";
    status.ip = "10.0.0.5";
    EXPECT_TRUE(isSameBaseCamera(camera, status));
    status.ip = "10.0.0.6";
    EXPECT_FALSE(isSameBaseCamera(camera, status));
    // Equal ids are enough, although the addresses still differ from the check before.
    camera.id = "c";
    status.camera_id = "c";
    EXPECT_TRUE(isSameBaseCamera(camera, status));
}

TEST(BaseCameraIdentity, SubnetScore) {
    const QList<Entry> entries{{QHostAddress("192.168.1.10"), 24, QNetworkInterface::Wifi},
                               {QHostAddress("192.168.0.0"), 16, QNetworkInterface::Ethernet},
                               {QHostAddress("10.0.0.1"), 8, QNetworkInterface::Ethernet},
                               {QHostAddress("10.0.0.2"), 8, QNetworkInterface::Wifi},
                               {QHostAddress("172.16.0.1"), -1, QNetworkInterface::Ethernet}};
    EXPECT_EQ(localSubnetScore(QStringLiteral(" 192.168.1.99 "), entries), 1); // the longest prefix decides
    EXPECT_EQ(localSubnetScore(QStringLiteral("192.168.7.1"), entries), 2);
    EXPECT_EQ(localSubnetScore(QStringLiteral("10.1.2.3"), entries), 1);       // equal prefixes: the lower score
    EXPECT_EQ(localSubnetScore(QStringLiteral("172.16.0.9"), entries), 0);
    EXPECT_EQ(localSubnetScore(QStringLiteral("not an address"), entries), 0);
}

TEST(CameraGroupCache, MergeProbedCenters) {
    CenterCameraCache cache;
    CenterCameraRecord r;
    r.info.ip = "10.0.0.9";
    r.info.grpc_port = 50051;
    r.info.device_id = "center-9";
    r.cameraGroups = {groupOf("g1")};
    // The third argument tells whether the key is that of the connected center. An unknown key
    // with a successful record adds an entry that is online.
    mergeCenterCameraRecord(cache, "remote:10.0.0.9:50051", false, r);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.begin()->second.online);
    EXPECT_EQ(cache.begin()->second.cameraGroups.size(), 1u);

    // A copy of the good record with a failure code, so any difference in the outcome comes from
    // the failure.
    CenterCameraRecord failed = r;
    failed.status.code = -1;
    failed.info.ip = " 10.0.0.9 ";
    mergeCenterCameraRecord(cache, "remote:10.0.0.8:50051", false, failed); // not cached: not added
    EXPECT_EQ(cache.size(), 1u);
    mergeCenterCameraRecord(cache, "remote:10.0.0.9:50051", false, failed);
    EXPECT_FALSE(cache.begin()->second.online);
    EXPECT_EQ(cache.begin()->second.cameraGroups.size(), 1u); // keeps its cards

    // the connected center keeps its live groups and address; only the center's own fields are copied
    cache["local:50051"] = entryOf("127.0.0.1", 50051, true, {groupOf("live")});
    // This probe brings another address and no groups, so taking it over whole would wipe the live
    // cards.
    CenterCameraRecord probe;
    probe.info.ip = "192.168.1.2";
    probe.info.version = "2.1";
    probe.info.uptime_ms = 5;
    mergeCenterCameraRecord(cache, "local:50051", true, probe);
    const CenterCacheEntry &live = cache["local:50051"];
    EXPECT_EQ(live.info.ip, "127.0.0.1");
    EXPECT_EQ(live.info.version, "2.1");
    EXPECT_EQ(live.info.uptime_ms, 5u);
    EXPECT_EQ(live.cameraGroups[0].camera_id, "live");
    failed.info.ip = "127.0.0.1";
    mergeCenterCameraRecord(cache, "local:50051", true, failed); // a failed probe never marks the current center
    EXPECT_TRUE(cache["local:50051"].online);
    // The record itself is a good one, so the unchanged size shows that the empty key is what gets
    // it ignored.
    mergeCenterCameraRecord(cache, QByteArray(), false, r);
    EXPECT_EQ(cache.size(), 2u);
}

// Rules checked in order of weight: the connected center, then online before offline, then the
// higher subnet score, then the smaller key.
TEST(CameraGroupCache, DeDuplicationWinners) {
    // Replaces the score from the real interfaces: addresses under 192.168.1. are near, the others
    // are not.
    const auto subnet = [](const QString &ip) { return ip.startsWith(QLatin1String("192.168.1.")) ? 1 : 0; };
    struct Case {
        const char *what;
        CenterCameraCache cache;
        QByteArray current;
        QByteArray winner;
        std::size_t cards;
    };
    std::vector<Case> cases;
    {
        CenterCameraCache c;
        c["local:50051"] = entryOf("192.168.1.2", 50051, true, {groupOf(kGenerated)});
        c["remote:192.168.1.3:50051"] = entryOf("192.168.1.3", 50051, true, {groupOf(kGenerated)});
        cases.push_back({"the connected center wins", c, "local:50051", "local:50051", 1});
        // Both centers are online and equally near, so the keys decide, and local sorts before
        // remote.
        cases.push_back({"no connected center: tie, the smaller key", c, "", "local:50051", 1});
    }
    {
        // The cache is changed step by step, and each push_back stores a copy, so later changes do
        // not reach the cases already listed.
        CenterCameraCache c;
        c["remote:a:50051"] = entryOf("10.0.0.1", 50051, false, {groupOf(kGenerated)});
        c["remote:b:50051"] = entryOf("10.0.0.2", 50051, false, {groupOf(kGenerated)});
        cases.push_back({"offline tie", c, "", "remote:a:50051", 1});
        // Key order alone would still pick a; being online has to outweigh it.
        c["remote:b:50051"].online = true;
        cases.push_back({"online beats offline", c, "", "remote:b:50051", 1});
        // The key c sorts last, so it can only win by its subnet score of 1 against 0.
        c["remote:c:50051"] = entryOf("192.168.1.7", 50051, true, {groupOf(kGenerated)});
        cases.push_back({"the nearer subnet", c, "", "remote:c:50051", 1});
    }
    {
        CenterCameraCache c;
        c["remote:a:50051"] = entryOf("10.0.0.1", 50051, true, {groupOf("cam_1")});
        c["remote:b:50051"] = entryOf("10.0.0.2", 50051, true, {groupOf("cam_1")});
        cases.push_back({"ids of another form are never merged", c, "", "remote:a:50051", 2});
        // The ids are now of the mergeable form, but ports 50051 and 50052 differ, so both cards
        // remain.
        c["remote:b:50051"] = entryOf("10.0.0.2", 50052, true, {groupOf(kGenerated)});
        c["remote:a:50051"] = entryOf("10.0.0.1", 50051, true, {groupOf(kGenerated)});
        cases.push_back({"other ports are other groups", c, "", "remote:a:50051", 2});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CameraCard> cards = collectCameraCards(c.cache, c.current, subnet);
        // Fatal on purpose: the lines below read cards[0].
        ASSERT_EQ(cards.size(), c.cards);
        EXPECT_EQ(cards[0].centerKey, c.winner);
        // Only cards of the connected center carry an index into its group list; the others get
        // -1.
        EXPECT_EQ(cards[0].cameraIndex, c.winner == c.current ? 0 : -1);
    }
}

TEST(CameraGroupCache, SectionsAndTypes) {
    CenterCameraCache cache;
    // Type 0 is switched on and type 5 is present but off, so this group belongs under 0. That
    // gives sections[1] its two cards, a and m.
    gt::VirtualCameraInfo mixed = groupOf("m", 0);
    gt::AlgorithmSwitch disabled;
    disabled.algorithm_type = 5;
    mixed.param_with_pose.switches.push_back(disabled);
    cache["k"] = entryOf("h", 1, true, {groupOf("a", 0), groupOf("b", 3), groupOf("c", 5), mixed});
    std::vector<CameraListSection> sections = cameraListSections(collectCameraCards(cache, "k", {}));
    // Sections come in a fixed display order rather than a numeric one: 5, then 0, then 3.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].algorithmType, 5);
    EXPECT_EQ(sections[1].algorithmType, 0);
    EXPECT_EQ(sections[1].cards.size(), 2u);
    EXPECT_EQ(sections[2].algorithmType, 3);

    // The type remembered for m replaces the 0 taken from its switches, and its new section for 6
    // lands right after 5.
    cache["k"].algorithmTypes[QStringLiteral("m")] = 6; // the remembered type wins
    sections = cameraListSections(collectCameraCards(cache, "k", {}));
    EXPECT_EQ(sections[1].algorithmType, 6);
    EXPECT_EQ(sections[1].cards[0].group->camera_id, "m");
}

class CameraListWidget : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            // QApplication keeps referring to argc and argv for as long as it lives, so they are
            // static and not locals that end with this function.
            static int argc = 1;
            static char name[] = "devices_list_test";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }

    // Runs the whole path from cache to widget. The last argument counts how often the rebuild
    // asks for the search filter to be applied again.
    void rebuild(const std::optional<CameraListSelection> &keep = std::nullopt) {
        rebuildCameraList(&list, &head, collectCameraCards(cache, current, {}), context, keep, [this] { ++filtered; });
    }

    CameraCardContext context{[](int t) { return QStringLiteral("alg%1").arg(t); },
                              [](int level) { return QStringLiteral("level%1").arg(level); },
                              {},
                              true};
    CenterCameraCache cache;
    QByteArray current = "local:50051";
    QListWidget list;
    QLabel head;
    int filtered = 0;
};

TEST_F(CameraListWidget, OrderHeadersItemDataAndCards) {
    // The name contains markup on purpose, to check further down that a label shows it as typed.
    gt::VirtualCameraInfo live = groupOf("g1", 6, "<b>Dock</b>");
    gt::DeviceInfo base;
    base.ip = "10.0.0.77";
    live.base_cameras.push_back(base);
    live.port = 7001;
    // Address and device id carry stray spaces; the roles and the search text must hold them
    // trimmed. The second group has a blank id and is shown as virtual_cam.
    cache["local:50051"] = entryOf("127.0.0.1 ", 50051, true, {live, groupOf("", 1)}, " center-A ");
    cache["remote:10.0.0.9:50051"] = entryOf("10.0.0.9", 50051, false, {groupOf("g9", 6)});
    rebuild();

    // Two headers and three cards: alg1 with the blank id, then alg6 with g1 and g9.
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("alg1  (1)"));
    // Enabled but not selectable, so a header cannot become the chosen camera.
    EXPECT_EQ(list.item(0)->flags(), Qt::ItemIsEnabled);
    EXPECT_FALSE(list.item(0)->data(kCameraIndexRole).isValid());
    EXPECT_EQ(list.item(1)->data(kCameraGroupIdRole).toString(), QStringLiteral("virtual_cam"));
    EXPECT_EQ(list.item(2)->text(), QStringLiteral("alg6  (2)"));
    QListWidgetItem *card = list.item(3);
    // The index is the place in the center's own group list, not the row: g1 is in row 3 but is
    // group 0.
    EXPECT_EQ(card->data(kCameraIndexRole).toInt(), 0);
    EXPECT_EQ(card->data(kCameraCenterKeyRole).toString(), QStringLiteral("local:50051"));
    EXPECT_EQ(card->data(kCameraCenterHostRole).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(card->data(kCameraCenterPortRole).toInt(), 50051);
    // One lower-case string for the filter to search, which even holds the address of the base
    // camera inside the group.
    EXPECT_EQ(card->data(kCameraSearchRole).toString(),
              QStringLiteral("<b>dock</b> g1 alg6 127.0.0.1 :7001 center-a 127.0.0.1:50051 10.0.0.77"));
    EXPECT_EQ(list.item(4)->data(kCameraIndexRole).toInt(), -1);
    EXPECT_EQ(head.text(), QStringLiteral("相机组\n2 个中台 / 3 台"));
    // Counted parts, each composed again in its plural form after a language change: two centers, three groups.
    EXPECT_EQ(head.property("rq6_runtime_text_arguments").toStringList(),
              QStringList({QStringLiteral("%n 个中台"), QStringLiteral("%n 台")}));
    EXPECT_EQ(head.property("rq6_runtime_text_counts").toList(), QVariantList({2, 3}));
    EXPECT_EQ(filtered, 1);

    QWidget *widget = list.itemWidget(card);
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->property("centerKey").toString(), QStringLiteral("local:50051"));
    EXPECT_GE(card->sizeHint().height(), 68);
    auto *pill = widget->findChild<QLabel *>(QStringLiteral("cameraHealthPill"));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->text(), QStringLiteral("状态检测中"));
    EXPECT_EQ(list.itemWidget(list.item(4))->findChild<QLabel *>(QStringLiteral("cameraHealthPill"))->text(),
              QStringLiteral("离线缓存"));
    // A label left to guess the format could render the name in bold, so both the text and the
    // plain format are required on the same label.
    bool plainName = false;
    for (QLabel *label : widget->findChildren<QLabel *>())
        plainName = plainName || (label->text() == QStringLiteral("<b>Dock</b>") && label->textFormat() == Qt::PlainText);
    EXPECT_TRUE(plainName);
}

TEST_F(CameraListWidget, KeepingRebuildAndHighlight) {
    const std::vector<gt::VirtualCameraInfo> groups{groupOf("g1", 1), groupOf("g2", 1)};
    cache["local:50051"] = entryOf("127.0.0.1", 50051, true, groups);
    // g2 exists at both centers and its id is not of the mergeable form, so both cards stay and
    // only the center key tells them apart.
    cache["remote:10.0.0.9:50051"] = entryOf("10.0.0.9", 50051, true, {groupOf("g2", 1)});
    rebuild();
    // Attached after the first rebuild so that it counts only what the keeping rebuild and the
    // highlighting emit.
    QSignalSpy changes(&list, &QListWidget::currentItemChanged);

    rebuild(CameraListSelection{QStringLiteral("local:50051"), QStringLiteral("g2")});
    ASSERT_TRUE(list.currentItem());
    EXPECT_EQ(list.currentItem()->data(kCameraGroupIdRole).toString(), QStringLiteral("g2"));
    EXPECT_TRUE(list.itemWidget(list.currentItem())->styleSheet().contains(QStringLiteral("#3B82F6")));
    // The rebuild restores the current row without a signal; otherwise each refresh would look
    // like the user choosing a camera.
    EXPECT_EQ(changes.count(), 0);
    const CameraListSelection kept = currentCameraListSelection(&list, {});
    EXPECT_EQ(kept.centerKey, QStringLiteral("local:50051"));

    int selected = -1;
    const auto select = [&selected](int index) { selected = index; };
    // The card exists, but it belongs to a center that is not connected, so it has no index to
    // select and the callback is not run.
    EXPECT_FALSE(highlightCameraCard(&list, QStringLiteral("remote:10.0.0.9:50051"), QStringLiteral("g2"), groups, select));
    EXPECT_EQ(selected, -1);
    EXPECT_TRUE(highlightCameraCard(&list, QStringLiteral("local:50051"), QStringLiteral("g1"), groups, select));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(changes.count(), 0);
    // a card whose index names another group by now is not selected
    EXPECT_FALSE(highlightCameraCard(&list, QStringLiteral("local:50051"), QStringLiteral("g2"),
                                     {groupOf("g1"), groupOf("gX")}, select));
    // An empty center key is refused instead of matching on the group id alone, which could hit
    // the wrong center.
    EXPECT_FALSE(highlightCameraCard(&list, QString(), QStringLiteral("g1"), groups, select));
}

// Blank ids all read "virtual_cam": a kept selection still lights one card, the current one, at the kept index.
TEST_F(CameraListWidget, KeepingOneOfSeveralBlankIds) {
    cache["local:50051"] = entryOf("127.0.0.1", 50051, true, {groupOf("", 1), groupOf("", 1), groupOf("", 1)});
    // Collects the rows whose card has the highlight style. Items without a card widget are
    // skipped.
    const auto highlighted = [this] {
        std::vector<int> rows;
        for (int row = 0; row < list.count(); ++row)
            if (QWidget *card = list.itemWidget(list.item(row));
                card && card->styleSheet().contains(QLatin1String(kCameraCardHighlight)))
                rows.push_back(row);
        return rows;
    };
    // Indexes 0 to 2 each name one of the three cards. Neither -1 nor 7 does, so the first card
    // with the same id, index 0, is taken.
    const struct {
        int keptIndex, currentIndex;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 0}, {7, 0}};
    for (const auto &c : cases) {
        rebuild(CameraListSelection{QStringLiteral("local:50051"), QStringLiteral("virtual_cam"), c.keptIndex});
        ASSERT_TRUE(list.currentItem()) << c.keptIndex;
        EXPECT_EQ(list.currentItem()->data(kCameraIndexRole).toInt(), c.currentIndex) << c.keptIndex;
        // Comparing with a one-element list checks two things: just one card is lit, and it is the
        // current row.
        EXPECT_EQ(highlighted(), std::vector<int>{list.currentRow()}) << c.keptIndex;
        // what the next rebuild keeps is this card again
        EXPECT_EQ(currentCameraListSelection(&list, {}).cameraIndex, c.currentIndex) << c.keptIndex;
    }
}

} // namespace
