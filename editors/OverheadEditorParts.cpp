/*
 * Holds the application's one set of editor factories; registering replaces the whole set, not
 * single entries.
 */
#include "editors/OverheadEditorParts.h"

namespace {
OverheadEditorParts &registeredParts()
{
    static OverheadEditorParts parts;
    return parts;
}
} // namespace

void setOverheadEditorParts(OverheadEditorParts parts)
{
    registeredParts() = std::move(parts);
}

const OverheadEditorParts &overheadEditorParts()
{
    return registeredParts();
}
