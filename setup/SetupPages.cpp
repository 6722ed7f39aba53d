// The setup window's pages, one row each: the one place that says what a page is called, which steps
// it marks, where BACK and NEXT lead and which widgets it shows.

#include "setup/SetupPages.h"

#include "setup/SetupComponent.h"

namespace qln::setup
{
namespace
{
template <auto member>
juce::Component& widget (SetupComponent& component)
{
    return component.*member;
}

using C = SetupComponent;
using Kind = PageAction::Kind;
constexpr auto noStep = PageInfo::noStep;

constexpr PageAction hidden {};

constexpr PageAction showing (const char* text, Page page) { return { Kind::show, text, page, {} }; }

constexpr PageAction running (const char* text, Op op) { return { Kind::run, text, {}, op }; }

constexpr PageAction finishing (const char* text) { return { Kind::finish, text, {}, {} }; }

constexpr BackTarget noBack {};

constexpr BackTarget backTo (Page page) { return { page, page }; }

// clang-format off
// Rows in the order of Page (checked below). Steps: the current step's index in the install steps and
// in the maintenance steps; a page with both shows the maintenance steps when something is installed.
constexpr PageInfo pages[] = {
    { Page::welcome, "welcome", "",
      0, noStep, noBack, showing ("NEXT", Page::licence),
      { widget<&C::cancelButton> } },
    { Page::licence, "licence", "LICENCE AGREEMENT",
      1, noStep, backTo (Page::welcome), showing ("NEXT", Page::options),
      { widget<&C::licenceText>, widget<&C::acceptCheck> } },
    { Page::options, "options", "WHERE TO INSTALL",
      2, noStep, backTo (Page::licence), running ("INSTALL", Op::install),
      { widget<&C::appDirRow>, widget<&C::vst3DirRow>, widget<&C::standaloneCheck>, widget<&C::startMenuCheck>,
        widget<&C::desktopCheck> } },
    { Page::progress, "progress", "WORKING",
      3, 2, noBack, hidden,
      {} },
    { Page::done, "done", "DONE",
      4, 3, noBack, finishing ("FINISH"),
      {} },
    { Page::maintenance, "maintenance", "ALREADY INSTALLED",
      noStep, 0, noBack, hidden,
      { widget<&C::cancelButton>, widget<&C::repairButton>, widget<&C::resetButton>, widget<&C::moveButton>,
        widget<&C::uninstallButton> } },
    { Page::reset, "reset", "RESET TO DEFAULTS",
      noStep, 1, backTo (Page::maintenance), running ("RESET", Op::reset),
      { widget<&C::audioSettingsCheck>, widget<&C::updateRemindersCheck> } },
    { Page::move, "move", "CHANGE LOCATION",
      noStep, 1, backTo (Page::maintenance), running ("MOVE", Op::move),
      { widget<&C::appDirRow>, widget<&C::vst3DirRow> } },
    { Page::uninstall, "uninstall", "UNINSTALL",
      noStep, 1, { Page::maintenance, std::nullopt }, running ("UNINSTALL", Op::uninstall),
      { widget<&C::userDataCheck> } },
    { Page::error, "error", "THAT DID NOT WORK",
      4, 3, { Page::maintenance, Page::options }, finishing ("CLOSE"),
      {} },
};
// clang-format on

constexpr bool rowsFollowThePages()
{
    for (int i = 0; i < (int) std::size (pages); ++i)
        if (pages[i].page != (Page) i)
            return false;

    return (int) std::size (pages) == (int) Page::error + 1; // error is the last page
}

static_assert (rowsFollowThePages(), "one row per page, in the order of Page");
} // namespace

const PageInfo& pageInfo (Page page) noexcept { return pages[(size_t) page]; }

std::optional<Page> pageNamed (const juce::String& name)
{
    for (const auto& row : pages)
        if (name == row.name)
            return row.page;

    return std::nullopt;
}
} // namespace qln::setup
