// Two leaks of the Python runtime that SWIG 4.1.0 (Debian's) writes into every module, mended
// for the modules that include this file (the .sanitized script tests found them):
// - the variable-linking object (the module's cvar) that the module's destruction releases at
//   the interpreter's exit is never freed: its type's dealloc frees the records of the variables,
//   not the object;
// - a proxy module loaded again (importlib.reload) registers its classes again, and the client
//   data of the first registration (the references to the classes that wrap each type) is
//   dropped unfreed.
// Another SWIG version keeps its own runtime as it is.
#ifdef SWIGPYTHON
%header %{
#if SWIG_VERSION == 0x040100
static void xq_varlink_dealloc(PyObject *o) {
  swig_varlink_dealloc(o);
  PyObject_Free(o);
}

// The client data of the type replaced, and so of the equivalent types that shared the data it
// replaces (SWIG_TypeClientData gives the equivalent types the data of the type when they have
// none).
static void xq_replace_client_data(swig_type_info *type, void *old, void *data) {
  type->clientdata = data;
  for (swig_cast_info *cast = type->cast; cast; cast = cast->next) {
    if (!cast->converter && cast->type->clientdata == old) {
      xq_replace_client_data(cast->type, old, data);
    }
  }
}

// SWIG_TypeNewClientData, which the classes' registrations call, freeing the data of an earlier
// registration that the type owned.
static void xq_type_new_client_data(swig_type_info *type, void *data) {
  void *old = type->clientdata;
  const bool owned = type->owndata;
  if (data != old) {
    xq_replace_client_data(type, old, data);
  }
  type->owndata = 1;
  if (old && old != data && owned) {
    SwigPyClientData_Del(static_cast<SwigPyClientData *>(old));
  }
}
#define SWIG_TypeNewClientData xq_type_new_client_data
#endif
%}

%init %{
#if SWIG_VERSION == 0x040100
  swig_varlink_type()->tp_dealloc = xq_varlink_dealloc;
#endif
%}
#endif
