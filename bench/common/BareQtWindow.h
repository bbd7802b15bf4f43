#pragma once

// A window of plain Qt widgets of the kind and size of the settings and history windows: a
// sidebar of buttons, wrapped labels, a combo box and a list of 2,000 rows, 860 x 680, in Qt's
// Fusion style with none of the program's own drawing. Its first opening, measured in the same
// run and the same way as a window of the program, is the floor that Qt itself sets on this
// machine at this moment: the ratio to it says what the program adds, however loaded the
// machine is.

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace cw::bench {

class BareQtWindow {
public:
    BareQtWindow() : m_style(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // Builds the window and shows it: what a program does when asked to open one.
    void open()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(QStringLiteral("Bare Qt window"));
        auto* root = new QHBoxLayout(m_window.get());
        auto* sidebar = new QVBoxLayout;
        for (const char* name : {"General", "Services", "Knowledge", "History", "Shortcuts", "About"})
            sidebar->addWidget(new QPushButton(QString::fromLatin1(name)));
        sidebar->addStretch(1);
        root->addLayout(sidebar);
        auto* page = new QVBoxLayout;
        for (int i = 0; i < 6; ++i) {
            auto* label = new QLabel(QStringLiteral("A wrapped description of setting %1: what it changes, when it "
                                                    "applies and what it costs, long enough to take two lines or "
                                                    "three at this width.")
                                         .arg(i + 1));
            label->setWordWrap(true);
            page->addWidget(label);
        }
        auto* choice = new QComboBox;
        choice->addItems({QStringLiteral("English"), QStringLiteral("Simplified Chinese"),
                          QStringLiteral("Traditional Chinese"), QStringLiteral("Follow the system")});
        page->addWidget(choice);
        auto* list = new QListWidget;
        for (int i = 0; i < 2000; ++i)
            list->addItem(QStringLiteral("Session %1 · 12 questions · 45 min").arg(i + 1));
        page->addWidget(list, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(new QPushButton(QStringLiteral("Export")));
        buttons->addWidget(new QPushButton(QStringLiteral("Delete")));
        page->addLayout(buttons);
        root->addLayout(page, 1);
        // A widget's style is its own, not its children's.
        m_window->setStyle(m_style.get());
        for (QWidget* child : m_window->findChildren<QWidget*>())
            child->setStyle(m_style.get());
        m_window->resize(860, 680);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }

    void close() { m_window.reset(); }

private:
    std::unique_ptr<QStyle> m_style;
    std::unique_ptr<QWidget> m_window;
};

} // namespace cw::bench
