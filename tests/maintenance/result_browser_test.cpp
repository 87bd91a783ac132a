// The result browser offscreen against the fake center.
#include "DialogTestSupport.h"

#include "maintenance/ResultBrowserDialog.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

using namespace rq6test;

void addResult(FakeCenterState &s, const std::string &camera, const std::string &relPath, std::string data) {
    addExportFile(s, "camera_data", camera, relPath, "", std::move(data));
}

// A quality of -1 leaves the choice to Qt's default for the format. The buffer writes straight
// into `bytes`, so the image never touches the disk.
std::string encoded(const QImage &image, const char *format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes.toStdString();
}

// A center with one camera group "cam_<tag>" holding result images in two algorithm folders and one at its root.
void stockCenter(FakeCenter &center, const std::string &tag) {
    // The camera list is replaced and the file list cleared first, so the tests can compare whole
    // listings and not just look for single entries.
    center.editState([&](FakeCenterState &s) {
        const std::string camera = "cam_" + tag;
        s.exportCameras = {camera};
        s.exportFiles.clear();
        QImage small(8, 6, QImage::Format_RGB32);
        small.fill(Qt::red);
        const std::string jpeg = encoded(small, "JPG");
        const std::string base = "camera_data/" + camera + "/";
        addResult(s, camera, base + "Skidlens/1/a.jpg", jpeg);
        // The escaped bytes are the UTF-8 form of the two characters the JSON view test looks for.
        // The odd spacing and line breaks matter too, because that test compares the saved file
        // byte for byte.
        addResult(s, camera, base + "Skidlens/1/a.json", "{\n  \"boxes\": [1, 2],\n  \"note\": \"\xe7\xbb\x93\xe6\x9e\x9c\"\n}");
        // The upper-case extension checks that images are recognised whatever the case of their
        // suffix. The next file has no algorithm folder, which is what brings up the root entry in
        // the algorithm list.
        addResult(s, camera, base + "Orvale/2/b.JPG", jpeg);
        addResult(s, camera, base + "c.jpg", jpeg);
    });
}

class ResultBrowserTest : public ::testing::Test {
protected:
    // The center is stocked before the dialog exists, and no endpoint is set here: each test
    // decides when the first listing starts, through showFor or by hand. The save picker and the
    // warning are replaced, so no modal window can block an offscreen run.
    void SetUp() override {
        center = startedCenter();
        stockCenter(*center, "a");
        dialog = std::make_unique<ResultBrowserDialog>();
        // Records the name the dialog proposes and accepts it inside the temporary folder, so a
        // save lands where the test can read it back.
        dialog->setSaveFilePicker([this](QWidget *, const QString &, const QString &name, const QString &) {
            suggested = name;
            return dir.filePath(name);
        });
        dialog->setWarning([this](QWidget *, const QString &, const QString &text) { warnings << text; });
        list = child<QListWidget>(dialog.get(), "resultImageList");
        cameras = child<QComboBox>(dialog.get(), "resultCameraCombo");
        algorithms = child<QComboBox>(dialog.get(), "resultAlgorithmCombo");
    }

    void showFor(FakeCenter &c) {
        dialog->setCenterEndpoint(QString::fromStdString(c.host()), quint16(c.port()));
        dialog->show();
        waitIdle();
    }
    // A failed ASSERT leaves only this helper, not the test that called it; after a timeout the
    // test goes on with the failure recorded.
    void waitIdle(int timeoutMs = 20000) { ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }, timeoutMs)); }
    // Reads the relative path kept in each item's user data, so the result does not depend on the
    // text the item displays. The order is that of the list rows.
    QStringList listed() {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->data(Qt::UserRole).toString();
        return out;
    }
    // Changing the row starts the read of that image, and the wait covers it. A path that is not
    // listed changes nothing, so the checks that follow would then see the earlier selection.
    void select(const QString &relPath) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == relPath) list->setCurrentRow(i);
        waitIdle();
    }

    // Declared before the dialog, so it is destroyed after it and the dialog never outlives the
    // center it talks to.
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<ResultBrowserDialog> dialog;
    // These three point at widgets inside the dialog, which owns them; SetUp looks them up by
    // object name.
    QListWidget *list = nullptr;
    QComboBox *cameras = nullptr;
    QComboBox *algorithms = nullptr;
    QTemporaryDir dir;
    QString suggested;
    QStringList warnings;
};

TEST_F(ResultBrowserTest, ListsImagesByAlgorithmFolderWithUpperCaseExtensions) {
    showFor(*center);
    EXPECT_EQ(cameras->currentData().toString(), QStringLiteral("cam_a"));
    // The JSON beside a.jpg is left out, and the folders come in the order they were stocked, not
    // by the alphabet.
    EXPECT_EQ(listed(), (QStringList{"camera_data/cam_a/Skidlens/1/a.jpg", "camera_data/cam_a/Orvale/2/b.JPG",
                                     "camera_data/cam_a/c.jpg"}));
    QStringList folders;
    for (int i = 0; i < algorithms->count(); ++i) folders << algorithms->itemText(i);
    EXPECT_EQ(folders, (QStringList{"全部", "Skidlens", "Orvale", "(根)"}));
    // Index 0 is the entry for all folders, so index 2 is Orvale. The status then counts the
    // filtered rows, 1, and not all 3 images.
    algorithms->setCurrentIndex(2);
    EXPECT_EQ(listed(), QStringList{"camera_data/cam_a/Orvale/2/b.JPG"});
    EXPECT_EQ(labelText(dialog.get(), "resultStatus"), QStringLiteral("图片: 1"));
}

TEST_F(ResultBrowserTest, AnEndpointChangeDuringAListingListsTheNewCenter) {
    auto other = startedCenter();
    stockCenter(*other, "b");
    // Holds the first center's catalogue reply back for 800 ms, so that the endpoint changes while
    // that listing is still running.
    InjectedFailure slow;
    slow.delayMs = 800;
    center->injectFailure(FakeCenter::centerMethod("GetExportCatalog"), slow);
    dialog->setCenterEndpoint(QString::fromStdString(center->host()), quint16(center->port()));
    dialog->show();
    ASSERT_TRUE(dialog->isBusy());
    dialog->setCenterEndpoint(QString::fromStdString(other->host()), quint16(other->port()));
    // Waits for the second center's own file listing first; an idle dialog alone would not show
    // that the new endpoint was asked.
    ASSERT_TRUE(waitUntil([&] { return other->callCount(FakeCenter::centerMethod("ListExportFiles")) == 1; }));
    waitIdle();
    // Exactly one camera: nothing of the first center's late reply may be mixed into the list.
    EXPECT_EQ(cameras->count(), 1);
    EXPECT_EQ(cameras->currentData().toString(), QStringLiteral("cam_b"));
    EXPECT_TRUE(listed().first().startsWith(QStringLiteral("camera_data/cam_b/")));
}

TEST_F(ResultBrowserTest, ShowsTheImageAndSavesItsJsonByteForByte) {
    showFor(*center);
    select(QStringLiteral("camera_data/cam_a/Skidlens/1/a.jpg"));
    auto *json = child<QPlainTextEdit>(dialog.get(), "resultJsonView");
    EXPECT_TRUE(json->toPlainText().contains(QStringLiteral("结果")));
    EXPECT_EQ(child<QLabel>(dialog.get(), "resultImage")->pixmap(Qt::ReturnByValue).size(), QSize(8, 6));

    // Saves the bytes the center holds. A copy that had been parsed and written out again would
    // lose the original spacing and fail the comparison below.
    dialog->saveJson();
    EXPECT_EQ(suggested, QStringLiteral("a.json"));
    QFile saved(dir.filePath(QStringLiteral("a.json")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    std::string expected;
    for (const auto &f : center->state().exportFiles)
        if (f.info.rel_path() == "camera_data/cam_a/Skidlens/1/a.json") expected = f.data;
    EXPECT_EQ(saved.readAll().toStdString(), expected);
    EXPECT_TRUE(warnings.isEmpty());

    // A folder that cannot take the file: the warning says which file and why.
    const QString unwritable = dir.filePath(QStringLiteral("missing/a.json"));
    dialog->setSaveFilePicker([&](QWidget *, const QString &, const QString &, const QString &) { return unwritable; });
    dialog->saveJson();
    ASSERT_EQ(warnings.size(), 1);
    // The text must be longer than its head, which means that a reason follows the file name.
    const QString head = QStringLiteral("保存失败：%1\n").arg(QDir::toNativeSeparators(unwritable));
    EXPECT_TRUE(warnings.front().startsWith(head) && warnings.front().size() > head.size())
        << warnings.front().toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));

    // Without a JSON of the same name there is nothing to save.
    select(QStringLiteral("camera_data/cam_a/c.jpg"));
    EXPECT_EQ(json->toPlainText(), QStringLiteral("（未找到同名结果 JSON）"));
    EXPECT_FALSE(child<QWidget>(dialog.get(), "resultSaveJson")->isEnabled());
}

TEST_F(ResultBrowserTest, AnImageAboveTheDefaultMessageLimitShows) {
    // 2400 x 2400 pixels of noise as a JPEG of the highest quality: more than 6 MiB, read in one reply. (A result
    // image is decoded only as the format its name gives, so the bytes are a JPEG, as the name says.)
    QImage large(2400, 2400, QImage::Format_RGB888);
    // A generator with a fixed seed gives the same picture on each run; the unsigned product wraps
    // modulo 2^32 by design. Noise hardly compresses, which is what makes the file large.
    std::uint32_t noise = 12345;
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            large.setPixel(x, y, qRgb(int(noise >> 24), int(noise >> 16) & 0xff, int(noise >> 8) & 0xff));
        }
    const std::string bytes = encoded(large, "JPG", 100);
    // Guards the test's own premise: 6 MiB is 6291456 bytes, above gRPC's default receive limit of
    // 4 MiB. A smaller file would pass without testing anything.
    ASSERT_GT(bytes.size(), 6u * 1024 * 1024);
    center->editState([&](FakeCenterState &s) { addResult(s, "cam_a", "camera_data/cam_a/Voxanta/big.jpg", bytes); });
    showFor(*center);
    select(QStringLiteral("camera_data/cam_a/Voxanta/big.jpg"));
    EXPECT_EQ(child<QLabel>(dialog.get(), "resultImage")->pixmap(Qt::ReturnByValue).size(), QSize(2400, 2400));
}

// Result images are outside bytes: another format under a ".jpg" name, or a header that declares more than any
// image decodes to, shows the "cannot show" text and nothing else.
TEST_F(ResultBrowserTest, ImagesDecodeOnlyAsTheirNameSays) {
    QImage small(8, 6, QImage::Format_RGB888);
    small.fill(Qt::red);
    // Despite the variable's name this is the same 8 x 6 picture, encoded as PNG. It is stored as
    // png.jpg, so content and extension disagree.
    std::string huge = encoded(small, "PNG");
    std::string jpeg = encoded(small, "JPG");
    // The JPEG's frame header made to say 20000 x 20000.
    const std::size_t frame = jpeg.find("\xff\xc0");
    // FF C0 marks a baseline frame header. After the two marker bytes come two of length and one
    // of precision, so height and width start at offset 5, two bytes each. 0x4E20 is 20000; at
    // four bytes a pixel such an image would take 1.6 GB.
    ASSERT_NE(frame, std::string::npos);
    jpeg.replace(frame + 5, 4, std::string("\x4e\x20\x4e\x20", 4));
    center->editState([&](FakeCenterState &s) {
        addResult(s, "cam_a", "camera_data/cam_a/Voxanta/png.jpg", huge);
        addResult(s, "cam_a", "camera_data/cam_a/Voxanta/bomb.jpg", jpeg);
    });
    showFor(*center);
    for (const char *path : {"camera_data/cam_a/Voxanta/png.jpg", "camera_data/cam_a/Voxanta/bomb.jpg"}) {
        SCOPED_TRACE(path);
        select(QString::fromLatin1(path));
        auto *label = child<QLabel>(dialog.get(), "resultImage");
        // A null pixmap also shows that no earlier picture is left standing beside the message.
        EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(label->text(), QStringLiteral("无法显示该图片"));
    }
}

TEST_F(ResultBrowserTest, CloseDuringAStalledReadReturnsAtOnce) {
    showFor(*center);
    // Injected after the listing has finished, so only the image read stalls.
    InjectedFailure stalled;
    stalled.delayMs = 30000;
    center->injectFailure(FakeCenter::centerMethod("ReadExportFile"), stalled);
    list->setCurrentRow(0);
    ASSERT_TRUE(dialog->isBusy());
    // Once the center has seen the call, the read is truly in flight when close() is timed.
    ASSERT_TRUE(center->waitForCalls(FakeCenter::centerMethod("ReadExportFile"), 1, 10000));
    // Well before the stalled read would have answered, with room for a loaded machine.
    EXPECT_LT(millisecondsOf([&] { dialog->close(); }), stalled.delayMs / 3);
    // A hidden dialog may still be winding its read down, and an idle one may still be visible;
    // only busy and visible together is wrong.
    EXPECT_FALSE(dialog->isBusy() && dialog->isVisible());
}

} // namespace
