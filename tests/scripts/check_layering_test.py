#!/usr/bin/env python3
"""scripts/check-layering on a small planted tree: clean, it passes; each planted violation fails
with the file and line of the fault."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layering")


class PlantedTree(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        base = self.tmp.name
        self.root = os.path.join(base, "src")
        self.build = os.path.join(self.root, "build")
        self.qt = os.path.join(base, "include", "qt6")
        for mod, names in {"QtCore": ["QString", "qstring.h"], "QtGui": ["QColor", "qcolor.h"],
                           "QtWidgets": ["QWidget", "qwidget.h"]}.items():
            for n in names:
                self.write(os.path.join(self.qt, mod, n), "")
        os.makedirs(self.build)
        self.allow = os.path.join(self.root, "layering.allow")
        self.write(self.allow, "")
        self.files = {
            "Services/Core/sources.cmake": "target_sources(vessa_core PRIVATE\n"
                                           "  ${CMAKE_CURRENT_LIST_DIR}/Thing.h\n"
                                           "  ${CMAKE_CURRENT_LIST_DIR}/Thing.cpp)\n"
                                           "target_sources(vessa_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Presenter.cpp)\n",
            "Services/Core/Thing.h": "#pragma once\n#include <QString>\n",
            "Services/Core/Thing.cpp": '#include "Services/Core/Thing.h"\n',
            "Services/Core/Presenter.cpp": '#include "Services/Core/Thing.h"\n',
            "Features/Foo/sources.cmake": "target_sources(vessa_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FooView.cpp)\n",
            "Features/Foo/FooView.h": "#pragma once\n#include <QWidget>\n",
            "Features/Foo/FooView.cpp": textwrap.dedent('''\
                #include "Features/Foo/FooView.h"
                #include "Services/Core/Thing.h"
                // SELECT id FROM folder, in a comment, is no statement.
                const char* placeholder = "Select a tag...";
                const char* title = "Update check failed: %1";
                '''),
            "DataModels/Record.h": '#pragma once\n#include "Extensions/Error.h"\n',
            "Extensions/Error.h": "#pragma once\n",
        }
        self.deps = {
            "CMakeFiles/vessa_core.dir/Services/Core/Thing.cpp.o": [
                "../Services/Core/Thing.cpp", "../Services/Core/Thing.h", f"{self.qt}/QtCore/QString"],
            "CMakeFiles/vessa_ui.dir/Services/Core/Presenter.cpp.o": [
                "../Services/Core/Presenter.cpp", "../Services/Core/Thing.h", f"{self.qt}/QtCore/QString"],
            "CMakeFiles/vessa_ui.dir/Features/Foo/FooView.cpp.o": [
                "../Features/Foo/FooView.cpp", "../Features/Foo/FooView.h", f"{self.qt}/QtWidgets/QWidget",
                f"{self.qt}/QtWidgets/qwidget.h"],
        }

    def tearDown(self):
        self.tmp.cleanup()

    @staticmethod
    def write(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def run_check(self, deps=None, stale=()):
        for rel, text in self.files.items():
            self.write(os.path.join(self.root, rel), text)
        lines = []
        for obj, paths in (deps or self.deps).items():
            state = "STALE" if obj in stale else "VALID"
            lines.append(f"{obj}: #deps {len(paths)}, deps mtime 1 ({state})")
            lines += [f"    {p}" for p in paths]
            lines.append("")
        deps_file = os.path.join(self.tmp.name, "deps.txt")
        self.write(deps_file, "\n".join(lines))
        r = subprocess.run([sys.executable, CHECK, "--root", self.root, "--build", self.build,
                            "--deps", deps_file, "--allow", self.allow], capture_output=True, text=True)
        return r.returncode, r.stdout

    def assertFails(self, *expected):
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        for e in expected:
            self.assertIn(e, out)
        return out

    def test_clean_tree_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_gui_header_in_a_core_object_fails_at_the_including_line(self):
        self.files["Services/Core/Thing.h"] = "#pragma once\n#include <QString>\n#include <QColor>\n"
        for obj in ("CMakeFiles/vessa_core.dir/Services/Core/Thing.cpp.o",):
            self.deps[obj].append(f"{self.qt}/QtGui/QColor")
        out = self.assertFails("Services/Core/Thing.h:3: gui: QtGui header <QColor>",
                               "(reached from Services/Core/Thing.cpp)")
        self.assertNotIn("FooView", out)

    def test_gui_header_reached_only_through_a_library_header_names_the_source(self):
        self.deps["CMakeFiles/vessa_core.dir/Services/Core/Thing.cpp.o"].append(f"{self.qt}/QtGui/qcolor.h")
        self.assertFails("Services/Core/Thing.cpp:1: gui: QtGui header", "through a library header")

    def test_a_services_view_helper_passes_only_when_allowed(self):
        self.files["Services/Core/Presenter.cpp"] = '#include "Services/Core/Thing.h"\n#include <QWidget>\n'
        self.deps["CMakeFiles/vessa_ui.dir/Services/Core/Presenter.cpp.o"].append(f"{self.qt}/QtWidgets/QWidget")
        self.assertFails("Services/Core/Presenter.cpp:2: gui: QtWidgets header <QWidget>")
        self.write(self.allow, "gui Services/Core/Presenter.cpp -- the presenter is the alert's UI side\n")
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_the_allow_list_never_excuses_a_core_target(self):
        self.files["Services/Core/Thing.cpp"] = '#include "Services/Core/Thing.h"\n#include <QWidget>\n'
        self.deps["CMakeFiles/vessa_core.dir/Services/Core/Thing.cpp.o"].append(f"{self.qt}/QtWidgets/QWidget")
        self.write(self.allow, "gui Services/Core/Thing.cpp -- wrongly listed\n")
        self.assertFails("Services/Core/Thing.cpp:2: gui: QtWidgets header <QWidget>")

    def test_a_stale_record_is_not_read(self):
        self.deps["CMakeFiles/vessa_core.dir/Services/Core/Gone.cpp.o"] = [
            "../Services/Core/Gone.cpp", f"{self.qt}/QtGui/QColor"]
        code, out = self.run_check(stale={"CMakeFiles/vessa_core.dir/Services/Core/Gone.cpp.o"})
        self.assertEqual(code, 0, out)

    def test_sql_in_a_view_fails_at_its_line(self):
        cases = [
            ('auto q = "SELECT id, parentId FROM folder WHERE id = ?";\n', 6),
            ('db.run("UPDATE folder SET name = ? WHERE id = ?");\n', 6),
            ('db.run("INSERT OR IGNORE INTO audioTag (title) VALUES (?)");\n', 6),
            ('auto q = "DELETE FROM audioAssetTag";\n', 6),
            ('auto q = R"sql(\n    WITH RECURSIVE sub(id) AS (SELECT 1)\n)sql";\n', 6),
            ('auto q = u8"x" "PRAGMA journal_mode";\n', 6),
        ]
        base = self.files["Features/Foo/FooView.cpp"]
        for text, line in cases:
            with self.subTest(text=text):
                self.files["Features/Foo/FooView.cpp"] = base + text
                self.assertFails(f"Features/Foo/FooView.cpp:{line}: sql:")

    def test_sql_in_core_code_is_not_a_view_fault(self):
        self.files["Services/Core/Thing.cpp"] += 'auto q = "SELECT id FROM folder";\n'
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_core_including_a_feature_fails_unless_allowed(self):
        self.files["Extensions/Error.h"] = '#pragma once\n#include "Features/Foo/FooView.h"\n'
        self.assertFails("Extensions/Error.h:2: up: core folder includes Features/Foo/FooView.h")
        self.write(self.allow, "up Extensions/Error.h Features/Foo/* -- planted\n")
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_a_folder_cycle_fails_with_every_edge_and_passes_once_its_edge_is_allowed(self):
        self.files["Extensions/Error.cpp"] = '#include "Extensions/Error.h"\n#include "DataModels/Record.h"\n'
        self.assertFails("cycle: folders include each other: DataModels -> Extensions -> DataModels",
                         "DataModels -> Extensions at DataModels/Record.h:2",
                         "Extensions -> DataModels at Extensions/Error.cpp:2")
        self.write(self.allow, "cycle Extensions DataModels -- planted\n")
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_a_list_not_named_sources_cmake_or_naming_another_folders_file_fails(self):
        self.files["Features/Foo/views.sources.cmake"] = "target_sources(vessa_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FooView.h)\n"
        self.files["Features/Foo/sources.cmake"] += ("target_sources(vessa_core PRIVATE\n"
                                                     "  ${CMAKE_SOURCE_DIR}/Services/Core/Thing.h)\n")
        self.assertFails("Features/Foo/views.sources.cmake:1: lists: a folder's sources are listed in its sources.cmake",
                         "Features/Foo/sources.cmake:3: lists: Services/Core/Thing.h belongs in its own folder's")

    def test_an_allow_entry_nothing_needs_fails(self):
        self.write(self.allow, "# comment\n\ncycle Extensions DataModels -- no longer needed\n")
        self.assertFails("layering.allow:3: allow: entry 'cycle Extensions DataModels' matches nothing")

    def test_an_allow_entry_without_a_reason_fails(self):
        self.write(self.allow, "gui Services/Core/Presenter.cpp\n")
        self.assertFails("layering.allow:1: allow-list: every entry needs ' -- reason'")

    def test_no_built_core_object_is_an_error_of_the_check(self):
        code, out = self.run_check(deps={"CMakeFiles/vessa_ui.dir/Features/Foo/FooView.cpp.o":
                                         ["../Features/Foo/FooView.cpp"]})
        self.assertEqual(code, 2, out)


if __name__ == "__main__":
    unittest.main()
