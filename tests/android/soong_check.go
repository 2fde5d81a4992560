// SPDX-License-Identifier: Apache-2.0

// soong_check loads an Android.bp into Soong's own module definitions and
// runs Soong's analysis on it, as `m` would in a platform tree for a 64-bit
// Arm device: parsing, property checks, defaults, visibility, neverallow
// rules, dependency resolution, variants (vendor and core images) and the
// build actions of every module. No compiler runs. It then checks what this
// Soong leaves to Make: that each `required` module exists (with a vendor
// variant for a vendor module) and that every module has the project's
// LICENSE and NOTICE as its notice files.
//
// The project's files are put into an in-memory source tree at -dir (default
// vendor/zevra/zv_light_fac_rgb) beside the platform modules a cc module
// needs (libc, libm, libdl, libc++, the CRT objects, as Soong's own tests
// provide them) and stand-ins for liblog (an LLNDK library) and GoogleTest.
// Source paths are checked for existence, as in a real tree.
//
//	soong_check [-dir DIR] [-bp FILE] PROJECT_ROOT
//
// -bp analyses FILE in place of PROJECT_ROOT/Android.bp (for checking a
// changed copy against the real tree). Exit status 0 when neither Soong nor
// the checker reports anything, 1 with Soong's messages ("soong: ...") and
// the checker's own ("checker: ...") on standard error otherwise, 2 for bad
// usage.
package main

import (
	"flag"
	"fmt"
	"io/ioutil"
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"strings"
	"unsafe"

	"github.com/google/blueprint"
	"github.com/google/blueprint/pathtools"

	"android/soong/android"
	"android/soong/cc"
	// Further module types of soong_build that a native project may use
	// (cc_genrule and genrule, prebuilt_etc, sh_binary, phony).
	_ "android/soong/etc"
	_ "android/soong/genrule"
	_ "android/soong/phony"
	_ "android/soong/sh"
)

// Platform modules that the project's modules link against, declared the
// way the platform tree declares them (liblog is an LLNDK library there).
const platformStandIns = `
cc_library {
    name: "liblog",
    host_supported: true,
    recovery_available: true,
    native_bridge_supported: true,
    system_shared_libs: [],
    stl: "none",
    nocrt: true,
    no_libcrt: true,
}

llndk_library {
    name: "liblog",
    symbol_file: "",
}

cc_library_static {
    name: "libgtest",
    host_supported: true,
    vendor_available: true,
}

cc_library_static {
    name: "libgtest_main",
    host_supported: true,
    vendor_available: true,
}
`

// Files of the platform tree that those modules name.
var platformFiles = []string{
	"libc.map.txt",
	"libm.map.txt",
	"libdl.map.txt",
	"prebuilts/ndk/current/sources/cxx-stl/llvm-libc++/libs/arm64-v8a/libc++_shared.so",
}

// Build directories (build*/ at the top, as .gitignore has them) and version
// control are not part of the source tree.
func skipped(rel string, info os.FileInfo) bool {
	top := !strings.Contains(rel, string(filepath.Separator))
	return info.IsDir() && (rel == ".git" || top && strings.HasPrefix(rel, "build"))
}

func sourceTree(root, dir string, bp []byte) (map[string][]byte, error) {
	fs := map[string][]byte{}
	err := filepath.Walk(root, func(path string, info os.FileInfo, err error) error {
		if err != nil {
			return err
		}
		rel, _ := filepath.Rel(root, path)
		if rel != "." && skipped(rel, info) {
			return filepath.SkipDir
		}
		if info.Mode().IsRegular() {
			// Only Android.bp files are read; the others need only exist.
			fs[filepath.Join(dir, rel)] = nil
		}
		return nil
	})
	fs[filepath.Join(dir, "Android.bp")] = bp
	return fs, err
}

// Soong's test configuration lets any source path pass; a real tree checks
// that each one exists, and so does this one.
func requireExistingPaths(config android.Config) {
	inner := reflect.ValueOf(&config).Elem().Field(0).Elem()
	field := inner.FieldByName("testAllowNonExistentPaths")
	reflect.NewAt(field.Type(), unsafe.Pointer(field.UnsafeAddr())).Elem().SetBool(false)
}

func analyse(root, dir, bpFile string) []error {
	bp, err := ioutil.ReadFile(bpFile)
	if err != nil {
		return []error{err}
	}
	fs, err := sourceTree(root, dir, bp)
	if err != nil {
		return []error{err}
	}
	fs["Android.bp"] = []byte(cc.GatherRequiredDepsForTest(android.Android))
	fs["system/logging/liblog/Android.bp"] = []byte(platformStandIns)
	for _, f := range platformFiles {
		fs[f] = nil
	}
	bpFiles := []string{"Android.bp", "system/logging/liblog/Android.bp", filepath.Join(dir, "Android.bp")}

	buildDir, err := ioutil.TempDir("", "soong_check")
	if err != nil {
		return []error{err}
	}
	defer os.RemoveAll(buildDir)
	// Soong's docs rule names the primary builder by its place in the build
	// directory, where soong_build lives in a platform tree.
	os.Args[0] = filepath.Join(buildDir, ".bootstrap", "bin", "soong_build")

	// An arm64 device (secondary arm) with a VNDK, as every current device
	// has: vendor modules are built against the vendor image.
	config := cc.TestConfig(buildDir, android.Android, nil, "", fs)
	config.TestProductVariables.DeviceVndkVersion = stringPtr("current")
	config.TestProductVariables.Platform_vndk_version = stringPtr("VER")
	requireExistingPaths(config)

	// The module types, mutators and singletons that soong_build registers.
	ctx := android.NewContext()
	ctx.Register()
	ctx.SetFs(pathtools.MockFs(fs))
	ctx.SetNameInterface(android.NewNameResolver(func(*android.Namespace) bool { return true }))

	if _, errs := ctx.ParseFileList(".", bpFiles, config); len(errs) > 0 {
		return errs
	}
	if _, errs := ctx.ResolveDependencies(config); len(errs) > 0 {
		return errs
	}
	if _, errs := ctx.PrepareBuildActions(config); len(errs) > 0 {
		return errs
	}
	// What Soong made of the project: each module with its variants.
	variants := map[string][]string{}
	allVariants := map[string][]string{}
	var ours []android.Module
	ctx.VisitAllModules(func(m blueprint.Module) {
		name := ctx.ModuleName(m)
		allVariants[name] = append(allVariants[name], ctx.ModuleSubDir(m))
		if ctx.ModuleDir(m) == dir {
			variants[name] = append(variants[name], ctx.ModuleSubDir(m))
			if am, ok := m.(android.Module); ok {
				ours = append(ours, am)
			}
		}
	})
	if errs := checkMakeSide(ours, allVariants, dir); len(errs) > 0 {
		return errs
	}
	names := make([]string, 0, len(variants))
	for name := range variants {
		names = append(names, name)
	}
	sort.Strings(names)
	for _, name := range names {
		sort.Strings(variants[name])
		fmt.Printf("  %s: %s\n", name, strings.Join(variants[name], " "))
	}
	return nil
}

// The two things this Soong hands to Make without checking them itself.
//
// `required`: Soong only copies the names into LOCAL_REQUIRED_MODULES, and
// Make refuses a name that no module defines; a vendor module's required
// module must also have a vendor variant, or Make installs nothing of it on
// the vendor partition.
//
// Notices: Soong gives a module the file its `notice` property names or,
// with none set, the LICENSE and NOTICE files of its directory, and drops a
// `notice` path that does not exist without a word. Every module of the
// project must end up with both of the project's files, so that the image's
// notice carries the licence text and the copyright line.
func checkMakeSide(ours []android.Module, allVariants map[string][]string, dir string) []error {
	var errs []error
	wantNotice := []string{filepath.Join(dir, "LICENSE"), filepath.Join(dir, "NOTICE")}
	seen := map[string]bool{}
	for _, m := range ours {
		name := m.Name()
		if seen[name] || !m.Enabled() {
			continue
		}
		seen[name] = true
		for _, req := range m.RequiredModuleNames() {
			found, vendor := allVariants[req]
			if !vendor {
				errs = append(errs, makeSideError(fmt.Sprintf("%q: required module %q is not defined", name, req)))
				continue
			}
			if soc, ok := m.(interface{ SocSpecific() bool }); ok && soc.SocSpecific() && !anyContains(found, "vendor") {
				errs = append(errs, makeSideError(fmt.Sprintf("%q (vendor): required module %q has no vendor variant", name, req)))
			}
		}
		if _, isDefaults := m.(android.Defaults); isDefaults {
			continue
		}
		var got []string
		for _, p := range m.NoticeFiles() {
			got = append(got, p.String())
		}
		sort.Strings(got)
		if strings.Join(got, " ") != strings.Join(wantNotice, " ") {
			errs = append(errs, makeSideError(fmt.Sprintf("%q: notice files [%s], expected [%s]", name,
				strings.Join(got, " "), strings.Join(wantNotice, " "))))
		}
	}
	return errs
}

// makeSideError is a finding of this checker (what Make would refuse, or a
// notice Soong would silently take), printed apart from Soong's own messages.
type makeSideError string

func (e makeSideError) Error() string { return string(e) }

func anyContains(list []string, part string) bool {
	for _, s := range list {
		if strings.Contains(s, part) {
			return true
		}
	}
	return false
}

func stringPtr(s string) *string { return &s }

func main() {
	dir := flag.String("dir", "vendor/zevra/zv_light_fac_rgb", "directory of the project in the source tree")
	bpFile := flag.String("bp", "", "Android.bp to analyse (default PROJECT_ROOT/Android.bp)")
	flag.Parse()
	if flag.NArg() != 1 {
		fmt.Fprintln(os.Stderr, "usage: soong_check [-dir DIR] [-bp FILE] PROJECT_ROOT")
		os.Exit(2)
	}
	root := flag.Arg(0)
	if *bpFile == "" {
		*bpFile = filepath.Join(root, "Android.bp")
	}
	errs := analyse(root, *dir, *bpFile)
	if len(errs) > 0 {
		msgs := make([]string, 0, len(errs))
		for _, e := range errs {
			if _, own := e.(makeSideError); own {
				msgs = append(msgs, "checker: "+e.Error())
			} else {
				msgs = append(msgs, "soong: "+e.Error())
			}
		}
		sort.Strings(msgs)
		for _, m := range msgs {
			fmt.Fprintln(os.Stderr, m)
		}
		os.Exit(1)
	}
	fmt.Printf("soong: %s analysed for an arm64 device: no errors\n", *bpFile)
}
