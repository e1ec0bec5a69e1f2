#!/usr/bin/env python3
"""pdev report: the page of the sample family rendered in headless Chromium
(names, counts and values as the other commands answer them, one plot point
per VID voltage, no script error), hostile names kept as text, broken data
shown in the page, and how the page is written. Run by ctest as

    report_page_test.py <pdev> <source dir>

The browser tests are skipped, saying so, only when no Chromium is found
(scripts/install-deps installs Debian's chromium); the others always run.
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
del sys.argv[1:3]
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import headless_chromium  # noqa: E402

DB = os.path.join(SOURCE, "data", "devdb")
CHROMIUM = headless_chromium.find_chromium()
NEEDS_BROWSER = unittest.skipIf(CHROMIUM is None, "no chromium on PATH: scripts/install-deps installs it")


class Element:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children, self.texts = tag, dict(attrs), parent, [], []

    def text(self):
        """The text of the element and all below it."""
        parts, stack = [], [self]
        while stack:
            node = stack.pop()
            if isinstance(node, str):
                parts.append(node)
            else:
                stack.extend(reversed(node.children))
        return "".join(parts)

    def iter(self):
        stack = [self]
        while stack:
            node = stack.pop()
            if isinstance(node, Element):
                yield node
                stack.extend(reversed(node.children))

    def find_all(self, tag=None, cls=None, **attrs):
        return [e for e in self.iter()
                if (tag is None or e.tag == tag)
                and (cls is None or cls in e.attrs.get("class", "").split())
                and all(e.attrs.get(k.replace("_", "-")) == v for k, v in attrs.items())]

    def find(self, tag=None, cls=None, **attrs):
        found = self.find_all(tag, cls, **attrs)
        return found[0] if found else None


VOID = {"meta", "br", "img", "input", "link", "hr", "area", "base", "col", "embed", "source", "track", "wbr"}


class TreeBuilder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Element("#document", {}, None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        element = Element(tag, attrs, self.current)
        self.current.children.append(element)
        if tag not in VOID:
            self.current = element

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Element(tag, attrs, self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.current = node.parent

    def handle_data(self, data):
        self.current.children.append(data)


def parse(text):
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    return builder.root


def pdev(*args, db=DB, cwd=None):
    return subprocess.run([TOOL, "--db", db] + list(args), capture_output=True, text=True, cwd=cwd)


def pdev_json(*args, db=DB):
    result = pdev("--json", *args, db=db)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def write_page(folder, db=DB):
    """Runs `pdev report` in `folder` with its default file name; the page's text."""
    result = pdev("report", db=db, cwd=folder)
    assert result.returncode == 0, result.stderr
    with open(os.path.join(folder, "report-helix.html"), encoding="utf-8") as f:
        return f.read()


def copy_of_sample(folder):
    copy = os.path.join(folder, "devdb")
    shutil.copytree(DB, copy)
    return copy


def edit_json(path, edit):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    edit(data)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=2)


def category_counts(nodes):
    """Category name -> (molecules directly under it, molecules in all of it), of a
    `pdev tree --json` hierarchy; and the set of its molecules."""
    counts, molecules = {}, set()

    def total(node):  # the sample's hierarchies are a few levels deep
        for molecule in node["molecules"]:
            molecules.add(molecule["name"])
        below = sum(total(child) for child in node["children"])
        counts[node["name"]] = (len(node["molecules"]), len(node["molecules"]) + below)
        return counts[node["name"]][1]

    for node in nodes:
        total(node)
    return counts, molecules


class TemporaryFolder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="pdev-report-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)


@NEEDS_BROWSER
class SamplePageInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pdev-report-")
        write_page(cls.folder)
        cls.dom = parse(headless_chromium.dump_dom(CHROMIUM, os.path.join(cls.folder, "report-helix.html")))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def section(self, name):
        section = self.dom.find("section", id=name)
        self.assertIsNotNone(section, f"no section {name}")
        return section

    def test_script_ran_without_errors(self):
        body = self.dom.find("body")
        self.assertEqual(body.attrs.get("data-state"), "ready", "the page's script did not finish")
        self.assertEqual(body.attrs.get("data-errors"), "0", self.dom.find(id="page-errors").text())
        self.assertEqual(self.dom.find(id="page-errors").find_all("li"), [])

    def test_die_models_with_category_and_molecule_counts(self):
        listed = pdev_json("list")
        expected = {}
        for configuration in listed["configurations"]:
            for die in configuration["dies"]:
                expected.setdefault((die["name"], die["model_ids"]["CATEGORY_MODEL_TYPE"]), configuration["name"])
        shown = {(e.attrs["data-die"], e.attrs["data-model-id"]): e for e in self.dom.find_all(cls="die-model")}
        self.assertEqual(set(shown), set(expected))
        self.assertEqual(set(shown), {("Z1801", "cat_r1"), ("Z1802", "cat_r2"), ("Z1801", "cat_p1")})
        for (die, model_id), configuration in expected.items():
            with self.subTest(die=die, model_id=model_id):
                tree = pdev_json("tree", "--die", die, "--config", configuration)
                counts, molecules = category_counts(tree["categories"])
                element = shown[(die, model_id)]
                self.assertEqual(element.attrs["data-molecules"], str(len(molecules)))
                page_counts = {}
                for node in element.find_all("details", cls="node"):
                    summary = node.find("summary")
                    count = summary.find("span", cls="count")
                    page_counts[summary.find("span", cls="mono").text()] = (
                        int(count.attrs["data-direct"]), int(count.attrs["data-total"]))
                self.assertEqual(page_counts, counts)
        # The sample's own figures, as a reader checks them.
        z1801 = shown[("Z1801", "cat_r1")]
        self.assertEqual(z1801.attrs["data-molecules"], "12")
        memory = [n for n in z1801.find_all("details", cls="node")
                  if n.find("summary").find("span", cls="mono").text() == "PE_MEMORY"][0]
        self.assertIn("0 molecules, 3 in all", memory.find("summary").text())

    def test_attribute_choices_of_attribute_dependent_molecules(self):
        z1801 = self.dom.find(cls="die-model", data_die="Z1801", data_model_id="cat_r1")
        choices = {}
        for item in z1801.find_all("li", cls="molecule"):
            choices.setdefault(item.attrs["data-molecule"], []).extend(
                badge.text() for badge in item.find_all("span", cls="badge"))
        self.assertEqual(choices["RAMB36"], ["RAM_MODE=SDP", "RAM_MODE=TDP"])
        self.assertEqual(choices["LUTRAM"], ["LUT_MODE=SHIFT", "LUT_MODE=RAM", "LUT_MODE=ROM"])
        self.assertEqual(choices["LUT6"], [])

    def test_vid_tables_and_one_plot_point_per_voltage(self):
        blocks = self.dom.find_all(cls="vid-block")
        self.assertEqual(len(blocks), 12)  # 3 devices x 2 speed grades x 2 power models
        plotted = 0
        for block in blocks:
            device, grade, model = (block.attrs[k] for k in ("data-device", "data-speed-grade", "data-power-model"))
            with self.subTest(device=device, speed_grade=grade, power_model=model):
                table = pdev_json("vid", "--device", device, "--speed-grade", grade, "--power-model", model)
                voltages = table["voltages"]
                self.assertEqual(block.attrs["data-voltages"], str(len(voltages)))
                rows = block.find("tbody").find_all("tr") if voltages else []
                self.assertEqual(len(rows), len(voltages))
                for row, voltage in zip(rows, voltages):
                    cells = [cell.text() for cell in row.find_all("td")]
                    self.assertEqual(int(cells[0]), voltage["voltage_mv"])
                    self.assertEqual(int(cells[1]), voltage["voltage_after_itd_mv"])
                    self.assertEqual(float(cells[3]), voltage["static_scaler"])
                    self.assertEqual(float(cells[5]), voltage["dynamic_scaler_after_itd"])
                    self.assertEqual(cells[6] == "default", voltage["default"])
                svg = block.find("svg")
                if not voltages:
                    self.assertIsNone(svg)
                    continue
                plotted += 1
                for series, key in (("static", "static_scaler_after_itd"), ("dynamic", "dynamic_scaler_after_itd")):
                    points = svg.find_all("circle", data_series=series)
                    self.assertEqual([int(p.attrs["data-x"]) for p in points],
                                     [v["voltage_after_itd_mv"] for v in voltages])
                    self.assertEqual([float(p.attrs["data-y"]) for p in points], [v[key] for v in voltages])
                labels = [t.text() for t in svg.find_all("text", cls="axis-label")]
                self.assertEqual(labels, ["voltage after ITD boost (mV)", "scaler"])
        self.assertGreater(plotted, 0)
        default = self.dom.find(cls="vid-block", data_device="hx4510", data_speed_grade="SG_2",
                                data_power_model="PM_PRODUCTION").find("tr", cls="default")
        self.assertEqual([c.text() for c in default.find_all("td")][:4], ["850", "850", "0", "1"])

    def test_som_mos_and_rails_as_the_commands_answer(self):
        som = {tuple(c.text() for c in row.find_all("td")[:4]): [c.text() for c in row.find_all("td")[4:]]
               for row in self.section("som").find("tbody").find_all("tr")}
        self.assertEqual(som[("Z1801", "VCCINT_BUMP", "SG_1", "PM_PRELIMINARY")], ["1.15", "1.15", "0.6325"])
        mos_table = self.section("mos").find("table")
        headers = [h.text() for h in mos_table.find_all("th")]
        mos = {tuple(c.text() for c in row.find_all("td")[:3]): [c.text() for c in row.find_all("td")]
               for row in mos_table.find("tbody").find_all("tr")}
        answer = pdev_json("mos", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION")
        row = mos[("hx4510", "SG_2", "PM_PRODUCTION")]
        for rail, value in answer["sigma_factors"].items():
            self.assertEqual(float(row[headers.index("sigma " + rail)]), value)
        self.assertEqual(float(row[headers.index("correlation (DEFAULT)")]), answer["correlation_factor"])
        rows = self.section("rails").find("tbody").find_all("tr")
        self.assertEqual(len(rows), 6)
        for row in rows:
            device, rail, die_rail, regulator, instance_based = (c.text() for c in row.find_all("td"))
            answer = pdev_json("rail", "--device", device, "--rail", rail, "--first-branch")
            self.assertEqual((die_rail, regulator == "yes", instance_based == "yes"),
                             (answer["die_rail"], answer["regulator"], answer["instance_based"]))

    def test_check_says_sound(self):
        verdict = self.section("check").find("p", cls="check-verdict")
        self.assertEqual(verdict.attrs["data-sound"], "true")
        self.assertTrue(verdict.text().startswith("sound: 0 errors"), verdict.text())
        self.assertIsNone(self.section("check").find("table"))


HOSTILE_CATEGORY = "<script>document.title='pwned';window.pwned=1</script><b id=\"bold\">&amp;</b>\"'"
HOSTILE_MOLECULE = "<img src=x onerror=\"document.title='pwned'\">"


@NEEDS_BROWSER
class HostileNamesInBrowser(TemporaryFolder):
    def test_names_that_are_markup_stay_text(self):
        db = copy_of_sample(self.folder)

        def edit(names):
            names["PE_LOGIC"] = HOSTILE_CATEGORY
            names["LUT6"] = HOSTILE_MOLECULE
        edit_json(os.path.join(db, "hier_categories.json"), edit)
        write_page(self.folder, db)
        dom = parse(headless_chromium.dump_dom(CHROMIUM, os.path.join(self.folder, "report-helix.html")))
        self.assertEqual(len(dom.find_all("script")), 1, "a name became a script element")
        self.assertEqual(dom.find_all("img"), [])
        self.assertIsNone(dom.find(id="bold"))
        self.assertEqual(dom.find("title").text(), "pdev report: helix")
        body = dom.find("body")
        self.assertEqual((body.attrs["data-state"], body.attrs["data-errors"]), ("ready", "0"))
        summaries = [s.text() for s in dom.find_all("summary")]
        self.assertTrue(any(HOSTILE_CATEGORY in s for s in summaries), summaries)
        molecules = [li.text() for li in dom.find_all("li", cls="molecule", data_molecule="LUT6")]
        self.assertTrue(molecules and all(HOSTILE_MOLECULE in m for m in molecules), molecules)


class BrokenData(TemporaryFolder):
    """A copy whose ITD slope is a text: the VID section cannot be answered,
    the page still holds the rest, and the check's finding is placed."""

    def test_page_shows_the_failure_and_the_findings(self):
        db = copy_of_sample(self.folder)
        vid = os.path.join(db, "helix", "ddb_helix_vid_pwr.json")
        with open(vid) as f:
            text = f.read()
        with open(vid, "w") as f:
            f.write(text.replace('"ITD_SLOPE": 2.0', '"ITD_SLOPE": "2.0"', 1))
        result = pdev("report", "--output", os.path.join(self.folder, "page.html"), db=db)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("pdev: report: broken data in VID tables: hx4510 SG_2 PM_PRODUCTION: ", result.stderr)
        with open(os.path.join(self.folder, "page.html"), encoding="utf-8") as f:
            dom = parse(f.read())
        # The broken device's tables give way to the error; the others stay.
        vid_section = dom.find("section", id="vid")
        self.assertEqual(len(vid_section.find_all(cls="failure")), 4)
        self.assertEqual(sorted({b.attrs["data-device"] for b in vid_section.find_all(cls="vid-block")}),
                         ["hx2205", "hx3310"])
        self.assertIsNone(dom.find("section", id="categories").find(cls="failure"))
        self.assertEqual(len(dom.find_all(cls="die-model")), 3)
        check = dom.find("section", id="check")
        self.assertEqual(check.find("p", cls="check-verdict").attrs["data-sound"], "false")
        findings = pdev("--json", "check", db=db)
        places = [f"{f['file']}:{f['line']}:{f['column']}" for f in json.loads(findings.stdout)["findings"]]
        self.assertTrue(places and all(":0:" not in p for p in places), places)
        rows = check.find("table", cls="findings").find("tbody").find_all("tr")
        self.assertEqual([row.find("td").text() for row in rows], places)


class WritingThePage(TemporaryFolder):
    def test_standard_output_holds_the_same_page(self):
        page = write_page(self.folder)
        result = pdev("report", "--output", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, page)
        # Written through a temporary file that is gone once renamed.
        self.assertEqual(os.listdir(self.folder), ["report-helix.html"])

    def test_page_fetches_nothing_and_stays_small(self):
        page = write_page(self.folder)
        dom = parse(page)
        self.assertLess(len(page.encode("utf-8")), 300_000)
        for element in dom.iter():
            with self.subTest(tag=element.tag):
                self.assertNotIn("src", element.attrs)
                self.assertTrue(element.attrs.get("href", "#").startswith("#"), element.attrs)
        self.assertEqual([e.tag for e in dom.find_all("link")], [])
        self.assertNotIn("url(", page)
        self.assertNotIn("@import", page)

    def test_output_that_cannot_be_written(self):
        cases = [
            (["report", "--output", os.path.join(self.folder, "missing", "page.html")],
             "pdev: report: cannot create a file beside '"),
            (["--json", "report", "--output", "-"], "--json and --output - both write to standard output"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = pdev(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
        self.assertEqual(os.listdir(self.folder), [])

    def test_an_existing_page_is_replaced(self):
        path = os.path.join(self.folder, "report-helix.html")
        with open(path, "w") as f:
            f.write("old")
        self.assertTrue(write_page(self.folder).startswith("<!DOCTYPE html>"))


@NEEDS_BROWSER
class DiffPageInBrowser(TemporaryFolder):
    """pdev diff --html: the page of a diff against a next version of the
    sample (a SOM scaler changed, a device added), and of the sample against
    itself."""

    def next_version(self):
        copy = copy_of_sample(self.folder)
        som = os.path.join(copy, "helix", "ddb_helix_som_pwr.json")
        edit_json(som, lambda data: data["SOM"]["Z1801"].__setitem__("SOM_CORRELATED_MAX_ES", 1.2))
        supply = os.path.join(copy, "helix", "supply")
        shutil.copy(os.path.join(supply, "hx3310_supply.json"), os.path.join(supply, "hx3311_supply.json"))

        def add_device(data):
            # hx3311 as a copy of hx3310's VID data: a device with no MOS data is a normal product.
            for table in ("VID_SCALERS", "ITD"):
                if "hx3310" in data.get(table, {}):
                    data[table]["hx3311"] = json.loads(json.dumps(data[table]["hx3310"]))

        edit_json(os.path.join(copy, "helix", "ddb_helix_vid_pwr.json"), add_device)
        return copy

    def render(self, old, new):
        page = os.path.join(self.folder, "diff.html")
        result = subprocess.run([TOOL, "--json", "diff", old, new, "--html", page], capture_output=True, text=True)
        dom = parse(headless_chromium.dump_dom(CHROMIUM, page))
        body = dom.find("body")
        self.assertEqual(body.attrs.get("data-state"), "ready", "the page's script did not finish")
        self.assertEqual(body.attrs.get("data-errors"), "0", dom.find(id="page-errors").text())
        return result, json.loads(result.stdout), dom

    def test_every_change_is_a_row_with_its_before_and_after(self):
        result, answer, dom = self.render(DB, self.next_version())
        self.assertEqual(result.returncode, 1, result.stderr)
        changes = answer["changes"]
        self.assertTrue(changes)
        summary = dom.find(id="diff-summary")
        self.assertEqual(summary.attrs["data-changes"], str(len(changes)))
        rows = [row for section in dom.find_all("section") for row in section.find_all("tr")
                if any(c.startswith("change-") for c in row.attrs.get("class", "").split())]
        self.assertEqual(len(rows), len(changes))
        for row, change in zip(rows, changes):
            cells = [cell.text() for cell in row.find_all("td")]
            self.assertIn("change-" + change["kind"], row.attrs["class"].split())
            self.assertEqual(cells[0], change["kind"])
            self.assertTrue(cells[1].startswith("/".join(change["key"])), (cells, change))
            self.assertEqual(cells[2], change["before"] or "")
            self.assertEqual(cells[3], change["after"] or "")
        subjects = {section.attrs["data-subject"] for section in dom.find_all("section")}
        self.assertEqual(subjects, {change["subject"] for change in changes})
        self.assertIn("device", subjects)
        self.assertIn("som_scalers", subjects)

    def test_a_database_against_itself_says_the_answers_are_the_same(self):
        result, answer, dom = self.render(DB, DB)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(dom.find(id="diff-summary").attrs["data-changes"], "0")
        self.assertIn("The answers are the same", dom.find(cls="verdict").text())
        self.assertEqual(dom.find_all("section"), [])


if __name__ == "__main__":
    if CHROMIUM is None:
        print("report_page_test: no chromium on PATH; the browser tests are skipped "
              "(scripts/install-deps installs Debian's chromium)")
    unittest.main(verbosity=2)
