"""XML documents from Python: walk, change, write and read back, with Python's own minidom and
xmllint as the judges of what was written (values holding any character XML carries come back
unchanged), and DOM failures arriving with their code, name and location."""
import gc
import os
import random
import subprocess
import tempfile
import unittest
from xml.dom import minidom

import XQscript as xq
from program_environment import program_environment


def walk(node):
    """The tree as nested tuples of kind, name, value and children, attributes sorted."""
    children = [walk(node.childNodes()[i]) for i in range(len(node.childNodes()))]
    attributes = ()
    if node.nodeType() == xq.Node_ELEMENT_NODE:
        attributes = tuple(sorted((a.nodeName(), a.nodeValue()) for a in node.attributes()))
    return (node.nodeType(), node.nodeName(), node.nodeValue(), attributes, tuple(children))


def walk_minidom(node):
    children = [walk_minidom(c) for c in node.childNodes]
    attributes = ()
    value = node.nodeValue or ""
    if node.nodeType == node.ELEMENT_NODE:
        attributes = tuple(sorted(node.attributes.items()))
    name = node.target if node.nodeType == node.PROCESSING_INSTRUCTION_NODE else node.nodeName
    return (node.nodeType, name, value, attributes, tuple(children))


class WalkTest(unittest.TestCase):
    def test_parse_string_gives_the_tree_minidom_gives(self):
        # Attribute values with references and literal white space, read as XML reads them.
        text = ('<r a="1" b=\'x "y"\' c="&amp;&lt;&gt;&quot;&#9;\t\r\n&#10;&#13;end">'
                '<s>t &amp; &#233;</s><!--c--><![CDATA[<d>]]><?pi data?><e/></r>')
        doc = xq.parseString(text)
        self.assertEqual(walk(doc), walk_minidom(minidom.parseString(text)))

    def test_navigation_and_null(self):
        doc = xq.parseString("<r><a/>text<b/></r>")
        root = doc.documentElement()
        self.assertEqual(str(root), "<DOM Element r>")
        self.assertEqual(str(doc), "<DOM Document #document>")
        a = root.firstChild()
        self.assertEqual(a.nodeName(), "a")
        self.assertEqual(a.nextSibling().nodeValue(), "text")
        self.assertEqual(root.lastChild().previousSibling().data(), "text")
        self.assertEqual(a.parentNode(), root)
        self.assertEqual(a.ownerDocument(), doc)
        # Absence is None.
        self.assertIsNone(a.firstChild())
        self.assertIsNone(root.lastChild().nextSibling())
        self.assertIsNone(doc.parentNode())
        self.assertIsNone(root.childNodes().item(3))
        self.assertEqual([str(n) for n in root.childNodes()],
                         ["<DOM Element a>", "<DOM Text #text>", "<DOM Element b>"])
        self.assertEqual(str(root.childNodes()[-1]), "<DOM Element b>")
        with self.assertRaises(IndexError):
            root.childNodes()[3]

    def test_locations(self):
        doc = xq.parseString("<r>\n  <a k='v'/></r>")
        a = doc.documentElement().childNodes()[1]
        self.assertEqual((a.line(), a.column()), (2, 3))
        doc.toxml()
        # Writing records where each node's markup now starts.
        self.assertEqual((a.line(), a.column()), (2, 3))

    def test_constants(self):
        self.assertEqual([xq.Node_ELEMENT_NODE, xq.Node_ATTRIBUTE_NODE, xq.Node_TEXT_NODE,
                          xq.Node_CDATA_SECTION_NODE, xq.Node_PROCESSING_INSTRUCTION_NODE,
                          xq.Node_COMMENT_NODE, xq.Node_DOCUMENT_NODE,
                          xq.Node_DOCUMENT_TYPE_NODE], [1, 2, 3, 4, 7, 8, 9, 10])
        self.assertEqual([xq.invalid_id, xq.comment_id, xq.text_id, xq.document_id,
                          xq.processing_instruction_id, xq.cdata_section_id,
                          xq.document_type_id], [-1, -2, -3, -4, -5, -6, -7])
        self.assertEqual((xq.HIERARCHY_REQUEST_ERR, xq.INVALID_ACCESS_ERR,
                          xq.ZEL_NODE_ID_ALREADY_REGISTERED_ERR), (3, 15, -6))
        doc = xq.createDocument("", "", None)
        self.assertEqual(doc.createComment("c").nodeNameId(), xq.comment_id)


class ChangeTest(unittest.TestCase):
    def test_build_save_and_read_back(self):
        doc = xq.createDocument("", "root", None)
        doc.encoding("ISO-8859-1")
        root = doc.documentElement()
        root.setAttribute("title", 'say "caf\u00e9"')
        item = root.appendChild(doc.createElement("item"))
        item.setAttribute("n", "1")
        item.appendChild(doc.createTextNode("a < b & 'c'"))
        root.appendChild(doc.createComment(" note "))
        root.appendChild(doc.createCDATASection("<raw>"))
        root.insertBefore(doc.createProcessingInstruction("pi", "go"), item)
        # Ids are integers, names strings: both forms reach the same attribute.
        n = doc.createAttribute("n").nodeNameId()
        self.assertEqual(item.getAttribute(n), "1")
        self.assertTrue(item.hasAttribute("n"))

        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "out.xml")
            doc.save(path)
            with open(path, "rb") as f:
                written = f.read()
            self.assertTrue(written.startswith(
                b'<?xml version="1.0" encoding="ISO-8859-1"?>'
                b'<root title="say &quot;caf\xe9&quot;">'))
            subprocess.run(["xmllint", "--noout", path], check=True, env=program_environment())
            self.assertEqual(walk_minidom(minidom.parse(path).documentElement),
                             walk(xq.parse(path).documentElement()))
            again = xq.parse(path)
            self.assertEqual(again.encoding(), "ISO-8859-1")
            self.assertEqual(walk(again), walk(doc))

    def test_remove_replace_and_attributes(self):
        doc = xq.parseString("<r><a/><b/><c/></r>")
        root = doc.documentElement()
        a, b, c = list(root.childNodes())
        x = doc.createElement("x")
        self.assertEqual(root.replaceChild(x, b), b)
        self.assertEqual(root.removeChild(a), a)
        self.assertEqual(root.toxml(), "<r><x/><c/></r>")
        # A removed node stays usable and can be placed again.
        root.appendChild(a)
        self.assertEqual(root.toxml(), "<r><x/><c/><a/></r>")
        attributes = c.attributes()
        self.assertIsNone(attributes.setNamedItem(doc.createAttribute("k")))
        self.assertEqual(len(attributes), 1)
        self.assertEqual(str(attributes.getNamedItem("k")), "<DOM Attr k>")
        self.assertEqual(attributes.removeNamedItem("k").nodeName(), "k")
        self.assertEqual(len(attributes), 0)

    def test_nodes_outlive_the_script_reference_to_their_document(self):
        root = xq.parseString("<r><a>kept</a></r>").documentElement()
        gc.collect()
        self.assertEqual(root.firstChild().toxml(), "<a>kept</a>")

    def test_node_moved_between_documents(self):
        source = xq.parseString("<s><moved k='v'>t</moved></s>")
        moved = source.documentElement().firstChild()
        target = xq.createDocument("", "t", None)
        target.documentElement().appendChild(moved)
        del source, target
        gc.collect()
        self.assertEqual(moved.toxml(), '<moved k="v">t</moved>')
        self.assertEqual(moved.ownerDocument().toxml(), '<t><moved k="v">t</moved></t>')


# Every character XML 1.0 carries, in ranges, and the ones that markup gives a meaning to.
XML_CHARACTERS = ((0x9, 0xA), (0xD, 0xD), (0x20, 0xD7FF), (0xE000, 0xFFFD), (0x10000, 0x10FFFF))
MARKUP = "&<>\"'\t\n\r ]\x7f\x85\u2028"


def random_text(generator, most):
    """Up to most characters from the XML character ranges."""
    text = []
    for _ in range(generator.randint(0, most)):
        if generator.random() < 0.4:
            code = ord(generator.choice(MARKUP))
        else:
            low, high = generator.choice(XML_CHARACTERS)
            code = generator.randint(low, high)
        text.append(chr(code))
    return "".join(text)


class EscapeTest(unittest.TestCase):
    def test_any_value_is_saved_so_that_readers_get_it_back(self):
        generator = random.Random(65)
        with tempfile.TemporaryDirectory() as directory:
            for round_ in range(60):
                encoding = ("UTF-8", "ISO-8859-1")[round_ % 2]
                doc = xq.createDocument("", "root", None)
                doc.encoding(encoding)
                root = doc.documentElement()
                for name in ("a", "b", "c"):
                    root.setAttribute(name, random_text(generator, 12))
                for _ in range(3):
                    item = root.appendChild(doc.createElement("item"))
                    item.setAttribute("v", random_text(generator, 8))
                    text = random_text(generator, 16)
                    if text:
                        item.appendChild(doc.createTextNode(text))
                with self.subTest(round=round_, encoding=encoding):
                    path = os.path.join(directory, "doc%d.xml" % round_)
                    doc.save(path)
                    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True,
                                          env=program_environment())
                    with open(path, "rb") as f:
                        written = f.read()
                    self.assertEqual(lint.returncode, 0, (lint.stderr, written))
                    self.assertEqual(walk_minidom(minidom.parse(path).documentElement),
                                     walk(root), written)
                    self.assertEqual(walk(xq.parse(path).documentElement()), walk(root), written)

    def test_characters_xml_cannot_carry_are_refused(self):
        cases = (("attribute", "a\x01b", "U+0001"), ("attribute", "\x00", "U+0000"),
                 ("text", "\x1b[0m", "U+001B"), ("text", "\x0b", "U+000B"),
                 ("text", "\uffff", "U+FFFF"), ("attribute", "x\ufffe", "U+FFFE"))
        for kind, value, code in cases:
            with self.subTest(kind=kind, code=code):
                doc = xq.createDocument("", "r", None)
                root = doc.documentElement()
                if kind == "attribute":
                    root.setAttribute("k", value)
                    what = "attribute 'k'"
                else:
                    root.appendChild(doc.createTextNode(value))
                    what = "text"
                with self.assertRaises(RuntimeError) as caught:
                    doc.toxml()
                self.assertEqual((caught.exception.code, caught.exception.name),
                                 (5, "InvalidCharacterErr"))
                self.assertEqual(str(caught.exception), "InvalidCharacterErr : %s holds the "
                                 "character %s, which XML cannot carry" % (what, code))


class ExceptionTest(unittest.TestCase):
    def assertDomError(self, expected_type, code, name, line, column, text, action):
        with self.assertRaises(expected_type) as caught:
            action()
        error = caught.exception
        self.assertEqual((error.code, error.name, error.line, error.column),
                         (code, name, line, column))
        self.assertEqual(str(error), text)

    def test_failures_carry_code_name_and_location(self):
        doc = xq.parseString("<r><a/></r>")
        root = doc.documentElement()
        text = doc.createTextNode("t")
        cases = [
            (RuntimeError, -1, "BadDocument", 1, 8,
             "Text(1): BadDocument : Expected end tag </r>, found EOF",
             lambda: xq.parseString("<r><a/>")),
            (RuntimeError, 3, "HierarchyRequestErr", 0, 0, "HierarchyRequestErr",
             lambda: root.firstChild().appendChild(root)),
            (RuntimeError, 7, "NoModificationAllowedErr", 0, 0, "NoModificationAllowedErr",
             lambda: root.nodeValue("x")),
            (RuntimeError, 8, "NotFoundErr", 0, 0, "NotFoundErr",
             lambda: root.removeAttribute("absent")),
            (RuntimeError, 5, "InvalidCharacterErr", 0, 0,
             "InvalidCharacterErr : namespaceUri must be an empty string",
             lambda: xq.createDocument("urn:x", "", None)),
            (AttributeError, 15, "InvalidAccessErr", 0, 0, "InvalidAccessErr",
             lambda: text.attributes()),
            (AttributeError, 15, "InvalidAccessErr", 0, 0, "InvalidAccessErr",
             lambda: root.save("/dev/null")),
        ]
        for expected_type, code, name, line, column, message, action in cases:
            with self.subTest(name=name, message=message):
                self.assertDomError(expected_type, code, name, line, column, message, action)

    def test_save_reports_a_file_it_cannot_write(self):
        doc = xq.createDocument("", "r", None)
        for path in ("/nonexistent/dir/out.xml", "/dev/full"):
            with self.subTest(path=path):
                with self.assertRaises(xq.Error):
                    doc.save(path)


if __name__ == "__main__":
    unittest.main()
