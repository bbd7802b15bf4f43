#include "ui/AccessibleEvents.h"

#include <QAccessible>

#include <array>

namespace cw::AccessibleEvents {

namespace {

std::array<Filter, static_cast<int>(Step::listener) + 1> filters{};

} // namespace

struct Chain {
    static void run(QAccessibleEvent* event) { Next(0)(event); }

    static void toBridge(QAccessibleEvent* event)
    {
        // Qt applies a table's model change before any handler is asked, and Qt 6.4's bridge
        // passes none on: through the public call below it would be applied a second time.
        if (event->type() == QAccessible::TableModelChanged)
            return;
        // Qt reaches the bridge only from that call, and only while no handler is installed:
        // the chain stands aside for it, and for nothing else.
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(run);
    }
};

void Next::operator()(QAccessibleEvent* event) const
{
    for (int step = m_step; step < int(filters.size()); ++step) {
        if (const Filter filter = filters[step]) {
            filter(event, Next(step + 1));
            return;
        }
    }
    Chain::toBridge(event);
}

void setFilter(Step step, Filter filter)
{
    static const bool installed = [] {
        QAccessible::installUpdateHandler(Chain::run);
        return true;
    }();
    Q_UNUSED(installed);
    filters[static_cast<int>(step)] = filter;
}

} // namespace cw::AccessibleEvents
