import com.marlstone.XQscript.NamedNodeMap;
import com.marlstone.XQscript.Node;
import com.marlstone.XQscript.NodeList;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

// XML documents from Java: walk, change, write and read back; xmllint judges what was written,
// and DOM failures arrive as XQscript.DOMException with their code, name and location.
public class XmlDocumentTest {
    private static final JavaChecks checks = new JavaChecks();

    private static void walk() {
        Node doc = XQscript.parseString("<r a='1'><x>t &amp; &#x20AC;</x><!--c--><y/></r>");
        Node root = doc.documentElement();
        checks.equal("<DOM Element r>", root.toString(), "text form");
        checks.equal(XQscript.Node_ELEMENT_NODE, root.nodeType(), "element type");
        NodeList children = root.childNodes();
        checks.equal(3, children.length(), "child count");
        Node x = children.item(0);
        checks.equal("t & \u20ac", x.firstChild().data(), "text with references");
        checks.equal("<DOM Comment #comment>", x.nextSibling().toString(), "next sibling");
        checks.check(root.lastChild().nextSibling() == null, "no node is null");
        checks.check(doc.parentNode() == null, "document has no parent");
        checks.check(children.item(3) == null, "item beyond the end is null");
        checks.check(x.parentNode().equals(root), "the parent is the same node");
        checks.equal("1", root.getAttribute("a"), "attribute by name");
        NamedNodeMap attributes = root.attributes();
        Node a = attributes.getNamedItem("a");
        checks.equal("<DOM Attr a>", a.toString(), "attribute text form");
        checks.equal("1", root.getAttribute(a.nodeNameId()), "attribute by id");
        checks.equal(1, x.line(), "line");
        checks.equal(10, x.column(), "column");
    }

    private static void changeSaveAndReadBack() throws IOException, InterruptedException {
        Node doc = XQscript.createDocument("", "root", null);
        Node root = doc.documentElement();
        Node item = root.appendChild(doc.createElement("item"));
        item.setAttribute("q", "it's");
        item.setAttribute("d", "say \"hi\" & <bye>\t\n");
        item.appendChild(doc.createTextNode("a < b \u00e9"));
        root.insertBefore(doc.createComment("first"), item);
        Node removed = root.appendChild(doc.createElement("gone"));
        checks.check(root.removeChild(removed).equals(removed), "removeChild returns the node");

        Path directory = Files.createTempDirectory("xml_document_test");
        Path file = directory.resolve("out.xml");
        try {
            doc.save(file.toString());
            String written = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
            checks.equal("<root><!--first--><item q=\"it&apos;s\" d=\"say &quot;hi&quot; &amp; "
                                 + "&lt;bye&gt;&#9;&#10;\">a &lt; b \u00e9</item></root>",
                         written, "saved text");
            Process lint = ProgramEnvironment.program("xmllint", "--noout", file.toString())
                                   .inheritIO()
                                   .start();
            checks.equal(0, lint.waitFor(), "xmllint accepts the saved file");
            Node again = XQscript.parse(file.toString());
            checks.equal(doc.toxml(), again.toxml(), "read back the same");
            Node readItem = again.documentElement().lastChild();
            checks.equal("it's", readItem.getAttribute("q"), "single quote read back");
            checks.equal("say \"hi\" & <bye>\t\n", readItem.getAttribute("d"),
                         "escaped value read back");
        } finally {
            Files.deleteIfExists(file);
            Files.delete(directory);
        }
    }

    private static void domException(int code, String name, int line, int column, String text,
                                     JavaChecks.Action action) {
        try {
            action.run();
            checks.check(false, name + ": nothing thrown");
        } catch (XQscript.DOMException e) {
            checks.equal(code, e.code, name + " code");
            checks.equal(name, e.name, name + " name");
            checks.equal(line, e.line, name + " line");
            checks.equal(column, e.column, name + " column");
            checks.equal(text, e.getMessage(), name + " text");
        } catch (Exception e) {
            checks.check(false, name + ": other exception " + e);
        }
    }

    private static void exceptions() {
        Node doc = XQscript.parseString("<r><a/></r>");
        Node root = doc.documentElement();
        domException(-1, "BadDocument", 2, 3, "BadDocument : Expected end tag </r>, found EOF",
                     () -> XQscript.parseString("<r>\n  "));
        domException(XQscript.HIERARCHY_REQUEST_ERR, "HierarchyRequestErr", 0, 0,
                     "HierarchyRequestErr", () -> root.firstChild().appendChild(root));
        domException(XQscript.INVALID_ACCESS_ERR, "InvalidAccessErr", 0, 0, "InvalidAccessErr",
                     () -> doc.createTextNode("t").attributes());
        domException(XQscript.NOT_FOUND_ERR, "NotFoundErr", 0, 0, "NotFoundErr",
                     () -> {
                         root.removeAttribute("absent");
                         return null;
                     });
        domException(XQscript.INVALID_CHARACTER_ERR, "InvalidCharacterErr", 0, 0,
                     "InvalidCharacterErr : doctype must be None",
                     () -> XQscript.createDocument("", "r", doc));
        checks.throwsStarting(XQscript.Error.class, "Could not open", () -> {
            doc.save("/nonexistent/dir/out.xml");
            return null;
        }, "save to a directory that does not exist");
    }

    public static void main(String[] args) throws Exception {
        walk();
        changeSaveAndReadBack();
        exceptions();
        checks.finish();
    }
}
