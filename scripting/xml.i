// XML documents for scripts: the functions that parse, create and save documents, the classes
// Node, NodeList and NamedNodeMap, their constants, and the DOM exceptions, which reach scripts
// with their code, name and location.

%{
#include <string>

#include "scripting/xml_document/script_named_node_map.h"
#include "scripting/xml_document/script_node.h"
#include "scripting/xml_document/script_node_list.h"
#include "scripting/xml_document/xml_document_functions.h"
#include "xml/dom_exception.h"
#include "xml/node.h"
#include "xml/node_name_registry.h"
%}

#ifdef SWIGPYTHON
%{
// The interpreter's AttributeError for an operation the node's kind lacks, its RuntimeError for
// every other DOM exception, whose text names the line where there is one. The exception
// object also carries the code, name, line and column.
static void xq_raise_python_dom_exception(const xml::DOMException& error) {
  PyObject* type = dynamic_cast<const xml::exceptions::InvalidAccessErr*>(&error) != nullptr
                       ? PyExc_AttributeError
                       : PyExc_RuntimeError;
  std::string text = error.what();
  if (error.location().line != 0) {
    text = "Text(" + std::to_string(error.location().line) + "): " + text;
  }
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                           "surrogateescape");
  if (message == nullptr) {
    return;
  }
  PyObject* value = PyObject_CallFunctionObjArgs(type, message, nullptr);
  Py_DECREF(message);
  if (value == nullptr) {
    return;
  }
  PyObject* code = PyLong_FromLong(error.code());
  PyObject* name = PyUnicode_FromString(error.name().c_str());
  PyObject* line = PyLong_FromLong(error.location().line);
  PyObject* column = PyLong_FromLong(error.location().column);
  if (code != nullptr && name != nullptr && line != nullptr && column != nullptr &&
      PyObject_SetAttrString(value, "code", code) == 0 &&
      PyObject_SetAttrString(value, "name", name) == 0 &&
      PyObject_SetAttrString(value, "line", line) == 0 &&
      PyObject_SetAttrString(value, "column", column) == 0) {
    PyErr_SetObject(type, value);
  }
  Py_XDECREF(code);
  Py_XDECREF(name);
  Py_XDECREF(line);
  Py_XDECREF(column);
  Py_DECREF(value);
}

#undef XQ_LIBRARY_EXCEPTION_HANDLERS
#define XQ_LIBRARY_EXCEPTION_HANDLERS(fail)                                                      \
  catch (const xml::DOMException& error) {                                                       \
    xq_raise_python_dom_exception(error);                                                        \
    fail;                                                                                        \
  }
%}
#endif

#ifdef SWIGJAVA
%{
// XQscript.DOMException, a RuntimeException with the code, name, line and column.
static void xq_throw_java_dom_exception(JNIEnv* jenv, const xml::DOMException& error) {
  jenv->ExceptionClear();
  if (jenv->PushLocalFrame(8) != 0) {
    return;
  }
  jclass java_class = jenv->FindClass("com/marlstone/XQscript/XQscript$DOMException");
  jmethodID constructor =
      java_class == nullptr
          ? nullptr
          : jenv->GetMethodID(java_class, "<init>", "(Ljava/lang/String;ILjava/lang/String;II)V");
  if (constructor == nullptr) {
    jenv->PopLocalFrame(nullptr);
    Scripting::throw_java_exception(jenv, Scripting::JavaExceptionCode::Runtime, error.what());
    return;
  }
  jstring message = Scripting::java_string_from_utf8(jenv, error.what());
  jstring name = Scripting::java_string_from_utf8(jenv, error.name());
  if (message != nullptr && name != nullptr) {
    jobject exception = jenv->NewObject(java_class, constructor, message, error.code(), name,
                                        error.location().line, error.location().column);
    if (exception != nullptr) {
      jenv->Throw(static_cast<jthrowable>(exception));
    }
  }
  jenv->PopLocalFrame(nullptr);
}

#undef XQ_LIBRARY_EXCEPTION_HANDLERS
#define XQ_LIBRARY_EXCEPTION_HANDLERS(fail)                                                      \
  catch (const xml::DOMException& error) {                                                       \
    xq_throw_java_dom_exception(jenv, error);                                                    \
    fail;                                                                                        \
  }
%}

%pragma(java) modulecode=%{
  /** An exception of the XML document model, with its code, name and location. */
  public static class DOMException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    public final int code;
    public final String name;
    public final int line;
    public final int column;

    public DOMException(String message, int code, String name, int line, int column) {
      super(message);
      this.code = code;
      this.name = name;
      this.line = line;
      this.column = column;
    }
  }
%}
#endif

// Node kinds, name ids and exception codes, as integer constants of the module.
%constant int Node_ELEMENT_NODE = xml::ELEMENT_NODE;
%constant int Node_ATTRIBUTE_NODE = xml::ATTRIBUTE_NODE;
%constant int Node_TEXT_NODE = xml::TEXT_NODE;
%constant int Node_CDATA_SECTION_NODE = xml::CDATA_SECTION_NODE;
%constant int Node_PROCESSING_INSTRUCTION_NODE = xml::PROCESSING_INSTRUCTION_NODE;
%constant int Node_COMMENT_NODE = xml::COMMENT_NODE;
%constant int Node_DOCUMENT_NODE = xml::DOCUMENT_NODE;
%constant int Node_DOCUMENT_TYPE_NODE = xml::DOCUMENT_TYPE_NODE;

%constant int invalid_id = xml::invalid_id;
%constant int comment_id = xml::comment_id;
%constant int text_id = xml::text_id;
%constant int document_id = xml::document_id;
%constant int processing_instruction_id = xml::processing_instruction_id;
%constant int cdata_section_id = xml::cdata_section_id;
%constant int document_type_id = xml::document_type_id;

%constant int INDEX_SIZE_ERR = xml::INDEX_SIZE_ERR;
%constant int DOMSTRING_SIZE_ERR = xml::DOMSTRING_SIZE_ERR;
%constant int HIERARCHY_REQUEST_ERR = xml::HIERARCHY_REQUEST_ERR;
%constant int WRONG_DOCUMENT_ERR = xml::WRONG_DOCUMENT_ERR;
%constant int INVALID_CHARACTER_ERR = xml::INVALID_CHARACTER_ERR;
%constant int NO_DATA_ALLOWED_ERR = xml::NO_DATA_ALLOWED_ERR;
%constant int NO_MODIFICATION_ALLOWED_ERR = xml::NO_MODIFICATION_ALLOWED_ERR;
%constant int NOT_FOUND_ERR = xml::NOT_FOUND_ERR;
%constant int NOT_SUPPORTED_ERR = xml::NOT_SUPPORTED_ERR;
%constant int INUSE_ATTRIBUTE_ERR = xml::INUSE_ATTRIBUTE_ERR;
%constant int INVALID_STATE_ERR = xml::INVALID_STATE_ERR;
%constant int SYNTAX_ERR = xml::SYNTAX_ERR;
%constant int INVALID_MODIFICATION_ERR = xml::INVALID_MODIFICATION_ERR;
%constant int NAMESPACE_ERR = xml::NAMESPACE_ERR;
%constant int INVALID_ACCESS_ERR = xml::INVALID_ACCESS_ERR;
%constant int IMPLEMENTATION_SPECIFIC_ERR = xml::IMPLEMENTATION_SPECIFIC_ERR;
%constant int ZEL_NULL_OBJECT_ERR = xml::ZEL_NULL_OBJECT_ERR;
%constant int ZEL_LOAD_ABORTER_ERR = xml::ZEL_LOAD_ABORTER_ERR;
%constant int ZEL_NO_DTD_SPECIFIED_ERR = xml::ZEL_NO_DTD_SPECIFIED_ERR;
%constant int ZEL_NODE_ID_NOT_REGISTERED_ERR = xml::ZEL_NODE_ID_NOT_REGISTERED_ERR;
%constant int ZEL_NODE_ID_ALREADY_REGISTERED_ERR = xml::ZEL_NODE_ID_ALREADY_REGISTERED_ERR;

// Scripts never construct these: they come from the functions and from other nodes.
%nodefaultctor Scripting::CNode;
%nodefaultctor Scripting::CNodeList;
%nodefaultctor Scripting::CNamedNodeMap;

%rename(Node) Scripting::CNode;
%rename(NodeList) Scripting::CNodeList;
%rename(NamedNodeMap) Scripting::CNamedNodeMap;

// Every node, list and map a script receives is a new object of its own, holding a share of
// the document.
%newobject Scripting::parse;
%newobject Scripting::parseString;
%newobject Scripting::createDocument;
%newobject Scripting::CNode::parentNode;
%newobject Scripting::CNode::childNodes;
%newobject Scripting::CNode::firstChild;
%newobject Scripting::CNode::lastChild;
%newobject Scripting::CNode::previousSibling;
%newobject Scripting::CNode::nextSibling;
%newobject Scripting::CNode::attributes;
%newobject Scripting::CNode::ownerDocument;
%newobject Scripting::CNode::insertBefore;
%newobject Scripting::CNode::replaceChild;
%newobject Scripting::CNode::removeChild;
%newobject Scripting::CNode::appendChild;
%newobject Scripting::CNode::documentElement;
%newobject Scripting::CNode::createElement;
%newobject Scripting::CNode::createTextNode;
%newobject Scripting::CNode::createComment;
%newobject Scripting::CNode::createCDATASection;
%newobject Scripting::CNode::createProcessingInstruction;
%newobject Scripting::CNode::createAttribute;
%newobject Scripting::CNodeList::item;
%newobject Scripting::CNodeList::__getitem__;
%newobject Scripting::CNamedNodeMap::item;
%newobject Scripting::CNamedNodeMap::__getitem__;
%newobject Scripting::CNamedNodeMap::getNamedItem;
%newobject Scripting::CNamedNodeMap::setNamedItem;
%newobject Scripting::CNamedNodeMap::removeNamedItem;

#ifdef SWIGJAVA
%typemap(javacode) Scripting::CNode %{
  @Override
  public String toString() {
    return str();
  }

  @Override
  public boolean equals(Object other) {
    return other instanceof Node && isSameNode((Node) other);
  }

  @Override
  public int hashCode() {
    return str().hashCode();
  }
%}
#endif

namespace Scripting {

class CNodeList;
class CNamedNodeMap;

class CNode {
public:
    int nodeNameId() const;
    std::string nodeName() const;
    std::string nodeValue() const;
    void nodeValue(const std::string& value);
    int nodeType() const;
    CNode* parentNode() const;
    CNodeList* childNodes() const;
    CNode* firstChild() const;
    CNode* lastChild() const;
    CNode* previousSibling() const;
    CNode* nextSibling() const;
    CNamedNodeMap* attributes() const;
    CNode* ownerDocument() const;
    CNode* insertBefore(CNode* newChild, CNode* refChild);
    CNode* replaceChild(CNode* newChild, CNode* oldChild);
    CNode* removeChild(CNode* oldChild);
    CNode* appendChild(CNode* newChild);
    bool hasChildNodes() const;
    bool hasAttributes() const;
    std::string tagName() const;
    std::string getAttribute(int id) const;
    std::string getAttribute(const std::string& name) const;
    void setAttribute(int id, const std::string& value);
    void setAttribute(const std::string& name, const std::string& value);
    void removeAttribute(int id);
    void removeAttribute(const std::string& name);
    bool hasAttribute(int id) const;
    bool hasAttribute(const std::string& name) const;
    CNode* documentElement() const;
    CNode* createElement(int id);
    CNode* createElement(const std::string& name);
    CNode* createTextNode(const std::string& data);
    CNode* createComment(const std::string& data);
    CNode* createCDATASection(const std::string& data);
    CNode* createProcessingInstruction(const std::string& target, const std::string& data);
    CNode* createAttribute(int id);
    CNode* createAttribute(const std::string& name);
    std::string data() const;
    void data(const std::string& value);
    std::string toxml() const;
    std::string encoding() const;
    void encoding(const std::string& name);
    int line() const;
    int column() const;
    void unlink();
    std::string str() const;
    bool isSameNode(const CNode* other) const;
    void save(const std::string& path);

#ifdef SWIGPYTHON
    %pythoncode %{
    def __str__(self):
        return self.str()

    def __repr__(self):
        return self.str()

    def __eq__(self, other):
        return isinstance(other, Node) and self.isSameNode(other)

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return hash(self.str())
    %}
#endif
};

class CNodeList {
public:
    CNode* item(long index) const;
    long length() const;
    long __len__() const;
    CNode* __getitem__(long index) const;
};

class CNamedNodeMap {
public:
    CNode* item(long index) const;
    long length() const;
    long __len__() const;
    CNode* __getitem__(long index) const;
    CNode* getNamedItem(int id) const;
    CNode* getNamedItem(const std::string& name) const;
    CNode* setNamedItem(CNode* node);
    CNode* removeNamedItem(int id);
    CNode* removeNamedItem(const std::string& name);
};

CNode* parse(const std::string& path);
CNode* parseString(const std::string& text);
CNode* createDocument(const std::string& namespaceUri, const std::string& qualifiedName,
                      CNode* doctype);

} // namespace Scripting
