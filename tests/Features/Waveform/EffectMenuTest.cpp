/*
 * Checks what the effect menu shows and does as plain data, with no widget created. A test starts
 * from a ready input, changes a few fields and passes it to build(), which returns the button's
 * look and the menu's sections. The big table flattens those sections to text, so order, headings,
 * symbols and disabled entries are compared together. Separate tests cover what the flattened text
 * leaves out: tooltips of entries, the button's enabled state and the effect an entry carries. The
 * last two call menuLabel() and steps() directly, since both work from their arguments without a
 * built model.
 */
#include "Features/Waveform/EffectMenuModel.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vessa;
using Step = EffectMenuStep;
using Action = EffectMenuAction;

namespace {

// The id joins path and name, as in "/x/A.vst3|A", so plug-ins that share a name but come from
// different bundles still have different ids.
VST3Effect plugin(const QString& name, const QString& bundlePath) {
    VST3Effect e;
    e.name = name;
    e.bundlePath = bundlePath;
    e.id = bundlePath + u'|' + name;
    return e;
}

// The model flattened to one line per section: "[heading] text{symbol}, ...", notes marked with "~".
QStringList outline(const EffectMenuModel& model) {
    // One line per section, even for a section without entries, so an extra or missing section
    // changes the list's length and fails the comparison.
    QStringList lines;
    for (const EffectMenuSection& section : model.sections) {
        QStringList entries;
        for (const EffectMenuEntry& e : section.entries) {
            QString text = e.isNote ? QStringLiteral("~") + e.text : e.text;
            if (!e.symbol.isEmpty())
                text += QStringLiteral("{%1}").arg(e.symbol);
            // A note's enabled flag is left out of the text: "~" already sets it apart from an
            // entry that can be chosen. A wrongly enabled note would therefore not show up in this
            // comparison.
            if (!e.enabled && !e.isNote)
                text += QStringLiteral("(off)");
            entries << text;
        }
        const QString heading = section.heading.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(section.heading);
        lines << heading + entries.join(QStringLiteral(", "));
    }
    return lines;
}

// The baseline is a decoded, previewable file with no effect set, no region, no plug-ins and no
// scan so far. Everything but the three fields set here relies on the defaults of EffectMenuInput,
// so changing a default can change the expected text of many cases.
EffectMenuInput ready() {
    EffectMenuInput in;
    in.canPreviewFile = true;
    in.hasBuffer = true;
    in.homeFolder = QStringLiteral("/home/ana");
    return in;
}

} // namespace

TEST(EffectMenu, ButtonTooltipAndSectionsTable) {
    const VST3Effect delay = plugin("Delay", "/usr/lib/vst3/Delay.vst3");
    // The fields are filled by position, so their order must match the initialisers below. Each
    // case starts from ready() and then adjusts its own input before it is copied into the table.
    struct Case {
        const char* what;
        EffectMenuInput input;
        QString title, symbol, toolTip;
        bool armed;
        QStringList sections;
    };
    std::vector<Case> cases;
    {
        // With no plug-ins listed, the note depends on hasScannedBefore. It is false here, which
        // gives the "not scanned yet" text; the next case sets it and gets "No VST3 Effects
        // Found".
        Case c{"nothing armed, never scanned", ready(), "No Effect", "powerplug", "VST3 Effects (none selected)", false,
               {"No Effect{checkmark}",
                "[Built-in] Speed Change…{gauge.with.needle}, Pitch Shift…{tuningfork}, Reverse{arrow.counterclockwise}",
                "~VST3 plug-ins not scanned yet. Use the scan button below.", "Scan VST3 Plug-ins{arrow.clockwise}"}};
        cases.push_back(c);
    }
    {
        Case c{"speed armed with defaults, no region", ready(), "Speed Change 1.00x → 0.50x", "gauge.with.needle",
               "Speed 1.00x → 0.50x — applied to the whole audio (draw a region to limit it)", true,
               {"No Effect",
                "[Built-in] Speed Change…{checkmark}, Pitch Shift…{tuningfork}, Reverse{arrow.counterclockwise}",
                "~No VST3 Effects Found", "~No region selected — the whole audio will be processed",
                "Speed Settings…{slider.horizontal.3}, Scan VST3 Plug-ins{arrow.clockwise}"}};
        // Two fields describe one armed effect: active supplies the title, symbol and tooltip,
        // while speedArmed moves the checkmark to the entry. Setting just one would give a button
        // and a menu that disagree.
        c.input.active = SpeedEffectSettings::defaults();
        c.input.speedArmed = true;
        c.input.hasScannedBefore = true;
        cases.push_back(c);
    }
    {
        // With a region the tooltip names region preview and export, and the "No region selected"
        // note goes away. A running scan replaces the plug-in list with "Scanning…" and turns the
        // scan entry off.
        Case c{"pitch armed at -7 with a region", ready(), "Pitch Shift -7.0st", "tuningfork",
               "Pitch -7.0st — applied to region preview & export", true,
               {"No Effect",
                "[Built-in] Speed Change…{gauge.with.needle}, Pitch Shift…{checkmark}, Reverse{arrow.counterclockwise}",
                "~Scanning…", "Pitch Settings…{slider.horizontal.3}, Scan VST3 Plug-ins{arrow.clockwise}(off)"}};
        c.input.active = PitchEffectSettings::defaults();
        c.input.pitchArmed = true;
        c.input.hasSelection = true;
        c.input.isScanning = true;
        cases.push_back(c);
    }
    {
        // Reverse has no settings entry, so the last section holds the scan entry alone. The
        // plug-in list is shown although hasScannedBefore is still false: effects that are present
        // take precedence over the "not scanned yet" note.
        Case c{"reverse armed, no region", ready(), "Reverse", "arrow.counterclockwise",
               "Reverse — applied to the whole audio (draw a region to limit it)", true,
               {"No Effect", "[Built-in] Speed Change…{gauge.with.needle}, Pitch Shift…{tuningfork}, Reverse{checkmark}",
                "[VST3 Effects] Delay", "~No region selected — the whole audio will be processed",
                "Scan VST3 Plug-ins{arrow.clockwise}"}};
        c.input.active = ReverseEffect{};
        c.input.reverseEnabled = true;
        c.input.effects = {delay};
        cases.push_back(c);
    }
    {
        // A plug-in is armed through selectedEffect, with active left unset. Without a buffer
        // "Edit Parameters…" is still listed but off, while scanning stays available because it
        // needs no audio.
        Case c{"plug-in selected, no file decoded yet", ready(), "Delay", "powerplug",
               "VST3: Delay — applied to region preview & export", true,
               {"No Effect",
                "[Built-in] Speed Change…{gauge.with.needle}, Pitch Shift…{tuningfork}, Reverse{arrow.counterclockwise}",
                "[VST3 Effects] Delay{checkmark}",
                "Edit Parameters…{slider.horizontal.3}(off), Scan VST3 Plug-ins{arrow.clockwise}"}};
        c.input.effects = {delay};
        c.input.selectedEffect = delay;
        c.input.hasSelection = true;
        c.input.hasBuffer = false;
        cases.push_back(c);
    }
    {
        // Two kinds set at once: active() decides the button; the checkmarks follow each manager.
        Case c{"speed and reverse both set", ready(), "Speed Change 1.00x → 0.50x", "gauge.with.needle",
               "Speed 1.00x → 0.50x — applied to region preview & export", true,
               {"No Effect", "[Built-in] Speed Change…{checkmark}, Pitch Shift…{tuningfork}, Reverse{checkmark}",
                "~No VST3 Effects Found", "Speed Settings…{slider.horizontal.3}, Scan VST3 Plug-ins{arrow.clockwise}"}};
        c.input.active = SpeedEffectSettings::defaults();
        c.input.speedArmed = true;
        c.input.reverseEnabled = true;
        c.input.hasScannedBefore = true;
        c.input.hasSelection = true;
        cases.push_back(c);
    }
    {
        // Plug-ins that failed to load: how many, and a way to try them again.
        Case c{"two plug-ins failed", ready(), "No Effect", "powerplug", "VST3 Effects (none selected)", false,
               {"No Effect{checkmark}",
                "[Built-in] Speed Change…{gauge.with.needle}, Pitch Shift…{tuningfork}, Reverse{arrow.counterclockwise}",
                "[VST3 Effects] Delay", "~2 plug-ins failed to load, Rescan{arrow.clockwise}",
                "Scan VST3 Plug-ins{arrow.clockwise}"}};
        c.input.effects = {delay};
        c.input.hasScannedBefore = true;
        // Two failures give the plural "2 plug-ins"; the next case covers the singular. The
        // failures form a section of their own after the plug-in list, so they appear whether or
        // not some plug-in did load.
        c.input.failedBundles = {{"/usr/lib/vst3/Bad.vst3", "crashed the scanner (SIGSEGV)"},
                                 {"/usr/lib/vst3/Slow.vst3", "hung the scanner (no answer for 20 s)"}};
        cases.push_back(c);
    }
    {
        Case c{"the only plug-in failed", ready(), "No Effect", "powerplug", "VST3 Effects (none selected)", false,
               {"No Effect{checkmark}",
                "[Built-in] Speed Change…{gauge.with.needle}, Pitch Shift…{tuningfork}, Reverse{arrow.counterclockwise}",
                "~No VST3 Effects Found", "~1 plug-in failed to load, Rescan{arrow.clockwise}",
                "Scan VST3 Plug-ins{arrow.clockwise}"}};
        c.input.hasScannedBefore = true;
        c.input.failedBundles = {{"/usr/lib/vst3/Bad.vst3", "crashed the scanner (SIGSEGV)"}};
        cases.push_back(c);
    }
    {
        Case c{"failures are not shown while a scan runs", ready(), "No Effect", "powerplug",
               "VST3 Effects (none selected)", false,
               {"No Effect{checkmark}",
                "[Built-in] Speed Change…{gauge.with.needle}, Pitch Shift…{tuningfork}, Reverse{arrow.counterclockwise}",
                "~Scanning…", "Scan VST3 Plug-ins{arrow.clockwise}(off)"}};
        c.input.isScanning = true;
        c.input.failedBundles = {{"/usr/lib/vst3/Bad.vst3", "crashed the scanner (SIGSEGV)"}};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        // Names the case in each failure message, as all the cases share the same five checks.
        SCOPED_TRACE(c.what);
        const EffectMenuModel model = EffectMenuModel::build(c.input);
        EXPECT_EQ(model.title, c.title);
        EXPECT_EQ(model.symbol, c.symbol);
        EXPECT_EQ(model.toolTip, c.toolTip);
        EXPECT_EQ(model.isArmed, c.armed);
        EXPECT_EQ(outline(model), c.sections);
    }
}

TEST(EffectMenu, TheFailedNoteNamesEachBundleAndWhyInItsTooltip) {
    EffectMenuInput in = ready();
    in.failedBundles = {{"/usr/lib/vst3/Bad.vst3", "crashed the scanner (SIGSEGV)"},
                        {"/home/ana/.vst3/Slow.vst3", "hung the scanner (no answer for 20 s)"}};
    const EffectMenuModel model = EffectMenuModel::build(in);
    // The section is found by its first entry's text because its position depends on which other
    // sections are present. The emptiness test comes first, since front() on an empty list is
    // undefined.
    const auto note = std::find_if(model.sections.begin(), model.sections.end(), [](const EffectMenuSection& s) {
        return !s.entries.empty() && s.entries.front().text == "2 plug-ins failed to load";
    });
    // Must stop the test here: the lines below dereference the iterator.
    ASSERT_NE(note, model.sections.end());
    // Each bundle is cut down to its file name, one per line in input order, with no line break
    // after the last. The two bundles lie in different folders to show that the folder is dropped.
    EXPECT_EQ(note->entries.front().toolTip,
              "Bad.vst3: crashed the scanner (SIGSEGV)\nSlow.vst3: hung the scanner (no answer for 20 s)");
    ASSERT_EQ(note->entries.size(), 2u);
    EXPECT_EQ(note->entries[1].action, Action::rescanFailed);
    EXPECT_TRUE(note->entries[1].enabled);
}

TEST(EffectMenu, ButtonIsDisabledWithoutADecodedPreviewableFile) {
    // Both conditions are needed, so each is switched off by itself from a fresh ready() input.
    EffectMenuInput in = ready();
    EXPECT_TRUE(EffectMenuModel::build(in).enabled);
    in.hasBuffer = false;
    EXPECT_FALSE(EffectMenuModel::build(in).enabled);
    in = ready();
    in.canPreviewFile = false;
    EXPECT_FALSE(EffectMenuModel::build(in).enabled);
}

TEST(EffectMenu, PluginEntriesCarryTheirEffect) {
    EffectMenuInput in = ready();
    in.effects = {plugin("A", "/x/A.vst3"), plugin("B", "/x/B.vst3")};
    const EffectMenuModel model = EffectMenuModel::build(in);
    // Index 2 follows "No Effect" and the built-in effects. A new section placed before the
    // plug-ins would shift it.
    const EffectMenuSection& section = model.sections[2];
    ASSERT_EQ(section.entries.size(), 2u);
    EXPECT_EQ(section.entries[1].action, Action::plugin);
    ASSERT_TRUE(section.entries[1].effect);
    // Looking at the second entry shows that each keeps its own effect; a mix-up that gave every
    // entry the first plug-in would fail here.
    EXPECT_EQ(section.entries[1].effect->id, in.effects[1].id);
}

TEST(EffectMenu, MenuLabelTellsSameNamedPluginsApart) {
    const QString home = QStringLiteral("/home/ana");
    const VST3Effect mine = plugin("Reverb", "/home/ana/.vst3/Reverb.vst3");
    const VST3Effect system = plugin("Reverb", "/usr/lib/vst3/Reverb.vst3");
    const VST3Effect local = plugin("Reverb", "/usr/local/lib/vst3/Reverb.vst3");
    const VST3Effect lookalike = plugin("Reverb", "/home/anabel/.vst3/Reverb.vst3");
    const VST3Effect unique = plugin("Delay", "/usr/lib/vst3/Delay.vst3");
    const QList<VST3Effect> all{mine, system, local, lookalike, unique};

    // A shared name gets the bundle's file name and its folder. A folder below the home folder
    // shrinks to a bare "~", so "/home/ana/.vst3" appears as "(~)" and not as "(~/.vst3)".
    EXPECT_EQ(EffectMenuModel::menuLabel(mine, all, home), "Reverb — Reverb.vst3 (~)");
    EXPECT_EQ(EffectMenuModel::menuLabel(system, all, home), "Reverb — Reverb.vst3 (/usr/lib/vst3)");
    EXPECT_EQ(EffectMenuModel::menuLabel(local, all, home), "Reverb — Reverb.vst3 (/usr/local/lib/vst3)");
    // The home prefix must end at a separator.
    EXPECT_EQ(EffectMenuModel::menuLabel(lookalike, all, home), "Reverb — Reverb.vst3 (/home/anabel/.vst3)");
    // No other plug-in in the list is called "Delay", so the name alone is enough.
    EXPECT_EQ(EffectMenuModel::menuLabel(unique, all, home), "Delay");
    // Names compare as exact text.
    EXPECT_EQ(EffectMenuModel::menuLabel(mine, {mine, plugin("reverb", "/usr/lib/vst3/r.vst3")}, home), "Reverb");
}

TEST(EffectMenu, EachActionRunsItsStepsInOrder) {
    struct Case { Action action; bool hasBuffer, hasSelected; std::vector<Step> steps; };
    // Arming one effect clears the others first, then arms, then opens a panel or editor. The
    // buffer decides whether an editor may open: choosing a plug-in without one still selects it
    // but leaves out openEditor, and editParameters gives no steps at all unless there is both a
    // buffer and a selected plug-in. The two scan actions run without either.
    const Case cases[] = {
        {Action::noEffect, true, true,
         {Step::clearSelectedEffect, Step::closeEditor, Step::clearSpeed, Step::clearPitch, Step::disableReverse,
          Step::closeSpeedPanel, Step::closePitchPanel}},
        {Action::speed, true, false,
         {Step::clearSelectedEffect, Step::closeEditor, Step::clearPitch, Step::closePitchPanel, Step::disableReverse,
          Step::armSpeed, Step::openSpeedPanel}},
        {Action::pitch, true, false,
         {Step::clearSelectedEffect, Step::closeEditor, Step::clearSpeed, Step::closeSpeedPanel, Step::disableReverse,
          Step::armPitch, Step::openPitchPanel}},
        {Action::reverse, true, false,
         {Step::clearSelectedEffect, Step::closeEditor, Step::clearSpeed, Step::closeSpeedPanel, Step::clearPitch,
          Step::closePitchPanel, Step::toggleReverse}},
        {Action::plugin, true, false,
         {Step::clearSpeed, Step::clearPitch, Step::disableReverse, Step::closeSpeedPanel, Step::closePitchPanel,
          Step::selectEffect, Step::openEditor}},
        {Action::plugin, false, false,
         {Step::clearSpeed, Step::clearPitch, Step::disableReverse, Step::closeSpeedPanel, Step::closePitchPanel,
          Step::selectEffect}},
        {Action::editParameters, true, true, {Step::openEditor}},
        {Action::editParameters, false, true, {}},
        {Action::editParameters, true, false, {}},
        {Action::speedSettings, true, false, {Step::openSpeedPanel}},
        {Action::pitchSettings, true, false, {Step::openPitchPanel}},
        {Action::scan, false, false, {Step::startScan}},
        {Action::rescanFailed, false, false, {Step::startRescanFailed}},
    };
    for (const Case& c : cases) {
        // The rows have no names, so a failure is identified by the action's number and the two
        // flags.
        SCOPED_TRACE(testing::Message() << int(c.action) << " buffer " << c.hasBuffer << " selected " << c.hasSelected);
        // Comparing whole vectors makes a swapped, missing or surplus step fail, not just a wrong
        // one.
        EXPECT_EQ(EffectMenuModel::steps(c.action, c.hasBuffer, c.hasSelected), c.steps);
    }
}
