import com.marlstone.XQscript.DeclarationCoordinates;
import com.marlstone.XQscript.ProgramFile;
import com.marlstone.XQscript.Scope;
import com.marlstone.XQscript.ScopeList;
import com.marlstone.XQscript.Section;
import com.marlstone.XQscript.SectionList;
import com.marlstone.XQscript.Source;
import com.marlstone.XQscript.SourceFileList;
import com.marlstone.XQscript.SourceList;
import com.marlstone.XQscript.Symbol;
import com.marlstone.XQscript.SymbolList;
import com.marlstone.XQscript.SymbolScope;
import com.marlstone.XQscript.SymbolScopeList;
import com.marlstone.XQscript.Type;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// Symbols, scopes, types and look-ups of a program file from Java, on the board's demo built
// with debug information: Symbol and SymbolList (the globals, the symbols at an address) against
// nm -S, Scope and ScopeList (the function scope at an address, its file's functions) against
// addr2line -f, Type and DeclarationCoordinates against gdb's ptype and llvm-dwarfdump's
// DW_AT_decl_file and DW_AT_decl_line, SymbolScope and SymbolScopeList from the look-ups by
// name, and the error texts and exception classes of each.
public class XQSymbolViewsTest extends ViewOracles {
    private static void symbolsAndScopes(ProgramFile program, String elf) throws Exception {
        Map<String, String[]> nm = nm(elf);
        SymbolList globals = program.global_symbols();
        checks.check(globals.length() > 3, "globals listed: " + globals);
        StringBuilder listed = new StringBuilder("[");
        int compared = 0;
        for (int i = 0; i < globals.length(); ++i) {
            Symbol symbol = globals.item(i);
            listed.append(i == 0 ? "" : ", ").append(symbol);
            String[] row = nm.get(symbol.name());
            if (row == null) {
                continue;
            }
            long value = address(row[0]);
            checks.equal(BigInteger.valueOf(value), symbol.value(), symbol.name() + " value");
            checks.equal(Long.parseLong(row[1], 16), symbol.size(), symbol.name() + " size");
            checks.equal(row[2].equalsIgnoreCase("t") ? 7 : 4, symbol.kind(), symbol.name() + " kind");
            checks.equal(symbol, program.symbol_at_address(BigInteger.valueOf(value)),
                         symbol.name() + " at its address");
            SymbolList there = program.symbols_at_address(BigInteger.valueOf(value));
            checks.check(there.contains(symbol) && there.length() >= 2,
                         symbol.name() + " among the symbols at its address: " + there);
            ++compared;
        }
        checks.check(compared > 3, "globals compared with nm: " + compared);
        checks.equal(listed.append("]").toString(), globals.toString(), "global list text");
        checks.throwsExactly(IndexOutOfBoundsException.class, "SymbolList index out of range",
                             () -> globals.item(globals.length()), "symbol past the end");

        // The function demo_tick: its scope at an address inside it, as addr2line -f names it.
        String[] tick = nm.get("demo_tick");
        BigInteger inside = BigInteger.valueOf(address(tick[0]) + 8);
        String named = run("mips-linux-gnu-addr2line", "-f", "-e", elf, "0x" + inside.toString(16))
                .split("\n")[0];
        Scope scope = program.scope_at_address(inside);
        checks.equal(5, scope.kind(), "function scope kind");
        checks.equal(named, scope.symbol().name(), "function of the scope");
        checks.equal(scope, scope.symbol().scope(), "the function's own scope");
        checks.check(scope.toString().startsWith("Scope(Function 'demo_tick'["), scope.toString());
        checks.equal(scope.__repr__(), program.scope_at_address(inside).__repr__(), "scope text");
        Scope file = scope.enclosing_scope();
        checks.equal(3, file.kind(), "the function's enclosing scope is its file's");
        checks.throwsExactly(XQscript.ProgramFileError.class, "scope has no enclosed scopes",
                             () -> scope.enclosed_scopes(), "a function without blocks");
        ScopeList functions = file.enclosed_scopes();
        checks.check(functions.contains(scope), "the file encloses demo_tick: " + functions);
        checks.throwsExactly(XQscript.ProgramFileError.class, "ScopeList index out of range",
                             () -> functions.item(functions.length()), "scope past the end");

        // Its parameter, with gdb's type and the entries' declaration line.
        SymbolList parameters = scope.symbols();
        Symbol round = parameters.item(0);
        checks.equal("round", round.name(), "demo_tick's parameter");
        checks.equal(3, round.kind(), "parameter kind");
        String ptype = run("gdb-multiarch", "-nx", "-batch", "-ex", "ptype demo_tick", elf);
        String parameter = ptype.split("\\(", 2)[1].split("\\)")[0].trim();
        Type type = round.type();
        checks.equal(parameter, type.c_declaration(), "parameter type as ptype");
        checks.equal(parameter + " round", round.c_declaration(), "parameter declaration");
        checks.equal(type, round.type(), "one type, asked twice");
        checks.equal(8, type.kind(), "unsigned int kind");
        checks.equal(0, type.modifiers(), "no qualifiers");
        checks.throwsExactly(XQscript.ProgramFileError.class, "type does not refer to another type",
                             () -> type.referenced_type(), "a basic type refers to none");
        checks.throwsExactly(XQscript.ProgramFileError.class, "type does not define a scope",
                             () -> type.scope(), "a basic type has no scope");
        String info = run("llvm-dwarfdump-14", "--debug-info", elf);
        Matcher declared = Pattern.compile("DW_TAG_formal_parameter\\s+DW_AT_name\\s+"
                                           + "\\(\"round\"\\)\\s+DW_AT_decl_file\\s+"
                                           + "\\(\"([^\"]+)\"\\)\\s+DW_AT_decl_line\\s+"
                                           + "\\((\\d+)\\)")
                .matcher(info);
        // demo_tick's own parameter: demo_mix has one of the same name.
        checks.check(declared.find(info.indexOf("DW_AT_name\t(\"demo_tick\")")),
                     "round's declaration in llvm-dwarfdump");
        DeclarationCoordinates at = round.declaration_coordinates();
        checks.equal(declared.group(1), at.getFilename(), "round's file");
        checks.equal(Long.parseLong(declared.group(2)), at.getLine(), "round's line");

        // demo_counter by name: the debug information's symbol with its file scope, then nm's.
        SymbolScopeList found = program.lookup_name_in_all_scopes("demo_counter");
        checks.equal(2L, found.length(), "demo_counter found twice: " + found);
        SymbolScope first = found.item(0);
        SymbolScope last = found.item(1);
        checks.equal(BigInteger.valueOf(address(nm.get("demo_counter")[0])),
                     last.symbol().value(), "nm's value of demo_counter");
        checks.check(first.scope().kind() == 3, "demo_counter's scope is its file's");
        checks.check(!first.symbol().equals(last.symbol()), "debug and ELF symbols differ");
        checks.check(found.contains(last.symbol()), "the ELF symbol is listed");
        checks.equal(Type.class, first.symbol().type().getClass(), "a type");
        checks.equal(2, first.symbol().type().modifiers() & 2, "demo_counter is volatile");
        checks.throwsExactly(XQscript.ProgramFileError.class, "symbol has no scope",
                             () -> last.scope(), "an ELF symbol's scope");
        checks.throwsExactly(IndexOutOfBoundsException.class, "SymbolScopeList index out of range",
                             () -> found.item(2), "pair past the end");
        checks.equal(1L, program.lookup_name_in_scope("round", scope).length(), "round in its scope");
        checks.throwsExactly(XQscript.ProgramFileError.class, "No name given",
                             () -> program.lookup_name_in_all_scopes(""), "empty name");
        checks.throwsExactly(XQscript.ProgramFileError.class,
                             "The name \"nothing_here\" could not be found",
                             () -> program.lookup_name_in_all_scopes("nothing_here"), "unknown name");
        checks.throwsExactly(XQscript.ProgramFileError.class,
                             "The name \"nothing_here\" could not be found in given scope",
                             () -> program.lookup_name_in_scope("nothing_here", scope),
                             "unknown name in scope");
        ProgramFile other = XQscript.load_program(elf);
        checks.throwsExactly(XQscript.ProgramFileError.class,
                             "Lookup in scope inconsistent symbol tables",
                             () -> other.lookup_name_in_scope("round", scope), "another file's scope");
    }

    public static void main(String[] arguments) throws Exception {
        String elf = debugDemo();
        ProgramFile program = XQscript.load_program(elf);
        symbolsAndScopes(program, elf);
        checks.finish();
    }
}
