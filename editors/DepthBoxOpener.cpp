/*
 * Opens the box editor for the current algorithm and stores the accepted box where that algorithm
 * keeps it. openDepthBoxEditor checks the algorithm and the cloud, then branches to a skidlens
 * template, a storage slot or the caller's volume hook. The first two build a request with an
 * optional start box, run the editor through the hooks and write nothing when it returns no box.
 * All access to the application goes through DepthBoxOpenerHooks.
 */
#include "editors/DepthBoxOpener.h"

#include "app/i18n/LanguageManager.h"
#include "live/ResultReaders.h"
#include "pages/stock/StorageSlotRoads.h"

#include <algorithm>
#include <cmath>
#include "client/AlgorithmIds.h"

namespace rq6ui {
namespace {


json objectOrEmpty(const std::string &text) {
    json doc = parseResultJson(text);
    // A document of another kind counts as empty, so callers can look up keys without checking its
    // type.
    return doc.is_object() ? doc : json::object();
}

// Three finite numbers under each key, or nothing: a half-read box is no box.
std::optional<DepthBoxValues> readBox(const json &object, const char *minKey, const char *maxKey) {
    if (!object.is_object()) return std::nullopt;
    const auto lo = object.find(minKey), hi = object.find(maxKey);
    if (lo == object.end() || hi == object.end() || !lo->is_array() || !hi->is_array() || lo->size() < 3 ||
        hi->size() < 3)
        return std::nullopt;
    // Bounds alternate by axis: a minimum of (-10, -20, 0) and a maximum of (10, 20, 30) give -10,
    // 10, -20, 20, 0, 30.
    DepthBoxValues box{};
    for (int axis = 0; axis < 3; ++axis) {
        const json &a = (*lo)[axis], &b = (*hi)[axis];
        if (!a.is_number() || !b.is_number()) return std::nullopt;
        box[2 * axis] = a.get<double>();
        box[2 * axis + 1] = b.get<double>();
        if (!std::isfinite(box[2 * axis]) || !std::isfinite(box[2 * axis + 1])) return std::nullopt;
    }
    return box;
}

void editSkidlensArea(const DepthBoxOpenerHooks &h) {
    json doc = objectOrEmpty(h.skidlensParamsJson());
    const auto active = doc.find("active_template");
    const std::string name = active != doc.end() && active->is_string() ? active->get<std::string>() : std::string();
    const auto templates = doc.find("templates");
    // A template that is no object has no work area to edit; writing one into it would need to replace it whole.
    json *entry = nullptr;
    // entry points into doc, so what is written through it later is part of the document handed
    // back at the end.
    if (templates != doc.end() && templates->is_object())
        if (const auto found = templates->find(name); found != templates->end()) entry = &*found;
    if (name.empty() || !entry || !entry->is_object()) {
        h.warning(uiText("软包作业区域"), uiText("请先选择一个软包模板。"));
        return;
    }
    const QString shownName = QString::fromStdString(name);
    DepthBoxEditRequest request;
    request.algorithmType = kSkidlens;
    request.title = uiText("软包作业区域画框");
    request.hint = uiText("正在编辑当前软包模板“%1”的作业区域。拖动六个方向调整 XYZ 边界。").arg(shownName);
    // Without a complete stored box this stays empty, and the request carries no start box.
    request.box = readBox(*entry, "target_box_min", "target_box_max");
    const std::optional<DepthBoxValues> b = h.runEditor(request);
    if (!b) return;
    json &tpl = *entry;
    // Even indices hold the minima and odd ones the maxima, the reverse of the interleaving in
    // readBox.
    tpl["target_box_min"] = {(*b)[0], (*b)[2], (*b)[4]};
    tpl["target_box_max"] = {(*b)[1], (*b)[3], (*b)[5]};
    // The whole document is written back, other templates included. With the replace handler,
    // invalid UTF-8 becomes a replacement character; the default handler would throw and lose the
    // edit.
    h.applySkidlensParams(doc.dump(2, ' ', false, json::error_handler_t::replace));
    h.log(uiText("[INFO] 已从深度点云更新软包模板“%1”的作业区域").arg(shownName));
}

void editStorageSlot(const DepthBoxOpenerHooks &h) {
    std::vector<StorageTarget> &slotList = h.storageSlots();
    // By ID: the slot list widget shows one kind only, so its row is no index into the slots.
    const QString currentId = h.currentStorageSlotId();
    // An empty current ID matches no slot, so the function goes on to create a new one.
    auto current = std::find_if(slotList.begin(), slotList.end(),
                                [&](const StorageTarget &s) { return !currentId.isEmpty() && s.id == currentId; });
    const bool editing = current != slotList.end();
    DepthBoxEditRequest request;
    request.algorithmType = kStorage;
    request.title = uiText("库位空间画框");
    request.hint = editing ? uiText("正在修改选中库位；拖动六个方向调整 XYZ 边界。")
                           : uiText("将按当前点云创建新库位；拖动六个方向调整 XYZ 边界。");
    if (editing && current->has3d) {
        const auto &c = current->coord3d;
        request.box = DepthBoxValues{c[0], c[1], c[2], c[3], c[4], c[5]};
    }
    // A copy, because `current` may no longer be valid once the editor's modal loop has run; it
    // must not be used after runEditor.
    const QString editedId = editing ? current->id : QString();
    const std::optional<DepthBoxValues> b = h.runEditor(request);
    if (!b) return;

    QString id = editedId;
    // The ID is asked for only after a box was accepted. Cancelling this question or giving an
    // unusable ID discards the box and leaves the list unchanged.
    if (id.isEmpty()) {
        const QString title = uiText("新建 3D 库位");
        const std::optional<QString> answer =
            h.askText(title, uiText("库位 ID:"), proposedSlotId(int(slotList.size())));
        if (!answer) return;
        // Trimmed before the check, so an ID of blanks is treated as empty and surrounding blanks
        // cannot hide a duplicate.
        id = answer->trimmed();
        switch (checkNewSlotId(id, slotList)) {
        case NewSlotIdProblem::Empty: return;
        case NewSlotIdProblem::Taken: h.warning(title, uiText("库位 ID 已存在。")); return;
        case NewSlotIdProblem::BadCharacter:
        case NewSlotIdProblem::Reserved:
            h.warning(title, uiText("库位 ID 无效、重复或使用了保留名。"));
            return;
        case NewSlotIdProblem::None: break;
        }
        StorageTarget slot;
        slot.id = id;
        slot.rule = 1;
        // The bounds are filled in by writeBoxToSlot below, on the same path as for an edited
        // slot.
        slot.has3d = true;
        slotList.push_back(slot);
    }
    // The list may have been rebuilt by the modal loop meanwhile: find the slot again.
    const auto target = std::find_if(slotList.begin(), slotList.end(), [&](const StorageTarget &s) { return s.id == id; });
    // An edited slot that was removed while the editor was open is not created again; its box is
    // dropped.
    if (target == slotList.end()) return;
    writeBoxToSlot(*target, *b);
    // The changed list is committed before the slot is selected and deployed, so both steps come
    // after the new box is in place.
    h.commitStorageSlots();
    h.selectStorageSlot(id);
    h.log(uiText("[INFO] 已从深度点云更新 3D 库位“%1”").arg(id));
    // When deploying reports failure, the box stays in the list and the storage setup is marked as
    // unsaved.
    if (!h.deployStorage()) h.markStorageUnsaved();
}

} // namespace

void openDepthBoxEditor(const DepthBoxOpenerHooks &h) {
    const int type = h.algorithmType();
    // Checked before the cloud, so an algorithm without a region to edit starts no depth
    // subscription.
    if (type != kSkidlens && type != kStorage && type != kVolume) {
        h.log(uiText("[WARN] 当前算法没有可写入的三维检测区域"));
        return;
    }
    // This call ends after subscribing; the editor does not open by itself when a cloud arrives,
    // which is why the message asks the user to open it again.
    if (!h.hasCloud(type)) {
        h.subscribeDepth();
        const QString text = uiText("暂无深度点云，已开始订阅；收到点云后请再次打开六面框选。");
        h.log(QStringLiteral("[WARN] ") + text);
        h.information(uiText("深度点云六面框选"), text);
        return;
    }
    // Left only once a cloud is there, so a call that ends early keeps the rectangle mode as it
    // was.
    h.leaveRectangleMode();
    // The volume hook is optional, and without it nothing opens. The other hooks are called
    // without a test, so the caller must supply those its algorithm needs.
    if (type == kSkidlens) editSkidlensArea(h);
    else if (type == kStorage) editStorageSlot(h);
    else if (h.editVolumeRegion) h.editVolumeRegion(h);
}

} // namespace rq6ui
