#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace qln::setup
{
class SetupComponent;
enum class Page;
enum class Op;

/** What BACK or NEXT does on a page. */
struct PageAction
{
    enum class Kind
    {
        hidden, // the button is not shown
        show,   // shows `page`
        run,    // starts `op`
        finish  // ends the program
    };

    Kind kind = Kind::hidden;
    const char* text = "";
    Page page {};
    Op op {};
};

/** Where BACK leads: the page before, which may depend on whether anything is installed. */
struct BackTarget
{
    std::optional<Page> whenInstalled, whenNothingInstalled;
};

/** One page of the setup window: what the window's code reads about it, so that a new page is a value of
    Page and one row of the table in SetupPages.cpp. What a single page does beyond this (the licence
    tick, the maintenance button texts, the manual button after an operation) stays in
    SetupComponent::show, and what it draws in SetupComponent::paint. */
struct PageInfo
{
    /** A step list the page is not part of. */
    static constexpr int noStep = -1;

    Page page;
    const char* name;    // the name showPageByName takes
    const char* title;   // the heading of the right side; empty on the welcome page, which has its own
    int installStep;     // the current step of the install steps ("WELCOME" ... "DONE")
    int maintenanceStep; // the current step of the maintenance steps ("INSTALLED" ... "DONE")
    BackTarget back;
    PageAction next;
    std::array<juce::Component& (*) (SetupComponent&), 5> widgets; // shown besides the close button; unused: null

    /** A page that only an installation has (the maintenance steps, whatever is installed). */
    constexpr bool needsInstallation() const noexcept { return installStep == noStep; }

    /** Whether the left panel lists the maintenance steps on this page. */
    constexpr bool showsMaintenanceSteps (bool installed) const noexcept
    {
        return maintenanceStep != noStep && (needsInstallation() || installed);
    }
};

/** The row of a page. */
const PageInfo& pageInfo (Page page) noexcept;

/** The page whose name is `name` (compared exactly), if any. */
std::optional<Page> pageNamed (const juce::String& name);
} // namespace qln::setup
