#pragma once

#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <string>
#include <utility>
#include <vector>

namespace rq6batch::test {

// Gives every camera group of the center (or only the one with camera index onlyGroup) these algorithm parameter
// documents, in this order.
inline void setDocuments(rq6test::FakeCenter &center, const std::vector<std::pair<int, std::string>> &documents,
                         int onlyGroup = -1) {
    center.editState([&](rq6test::FakeCenterState &s) {
        for (auto &g : s.groups) {
            if (onlyGroup >= 0 && g.info.camera_index() != onlyGroup) continue;
            auto *pose = g.info.mutable_param_with_pose();
            pose->clear_params();
            for (const auto &[type, text] : documents) {
                auto *p = pose->add_params();
                p->set_algorithm_type(static_cast<algPlatformGrpc::AlgorithmType>(type));
                p->set_param_json(text);
            }
        }
    });
}

} // namespace rq6batch::test
