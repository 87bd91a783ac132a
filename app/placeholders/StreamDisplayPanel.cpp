/*
 * Guards four view switches, all off at first: an index outside 0 to 3 reads as off and is ignored
 * on writing.
 */
#include "app/placeholders/StreamDisplayPanel.h"

StreamDisplayPanel::StreamDisplayPanel(QWidget *parent) : QWidget(parent) {}

bool StreamDisplayPanel::isViewEnabled(int view) const { return view >= 0 && view < 4 && m_enabled[view]; }

void StreamDisplayPanel::setViewEnabled(int view, bool on) {
    if (view >= 0 && view < 4) m_enabled[view] = on;
}
