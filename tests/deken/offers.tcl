# Which of the deken packages named a Pd's deken offers, by deken's own code:
# the package-name parser, the platform that Pd core sets and the
# architecture match (with its table of CPUs that stand in for each other),
# taken from the deken Tcl file of a Pd (pd_deken.tcl, or a deken plug-in's
# deken-plugin.tcl) and run here without its GUI.
#   tclsh offers.tcl DEKEN-TCL OS MACHINE BITS FLOATSIZE PACKAGE...
# OS MACHINE BITS FLOATSIZE: what the Pd announces (::deken::set_platform);
# prints each PACKAGE that deken offers to it, one a line.
if {$argc < 5} {
    puts stderr "usage: tclsh offers.tcl DEKEN-TCL OS MACHINE BITS FLOATSIZE PACKAGE..."
    exit 2
}
lassign $argv deken os machine bits floatsize
set packages [lrange $argv 5 end]

namespace eval ::deken {}
namespace eval ::deken::utilities {}
namespace eval ::pdwindow {}
proc ::pdwindow::verbose {args} {}
proc _ {s} { return $s }
set ::deken::searchtype name
set ::deken::userplatform {}

# The commands of the file that matter here, each whole (a proc ends where
# its text is a complete Tcl command): the CPU tables, and the procs named.
set wanted {::deken::utilities::parse_filename ::deken::architecture_match ::deken::set_platform
    ::deken::platform2string}
set f [open $deken]
set lines [split [read $f] "\n"]
close $f
set found {}
for {set i 0} {$i < [llength $lines]} {incr i} {
    set line [lindex $lines $i]
    if {[regexp {^\s*set ::deken::architecture_(substitutes|normalize)\(} $line]} {
        eval $line
    } elseif {[regexp {^\s*proc (\S+) } $line _ name] && $name in $wanted && $name ni $found} {
        set command $line
        while {![info complete $command]} {
            incr i
            append command "\n" [lindex $lines $i]
        }
        eval $command
        lappend found $name
    }
}
foreach name $wanted {
    if {$name ni $found} {
        puts stderr "offers.tcl: no proc $name in $deken"
        exit 1
    }
}
if {![info exists ::deken::architecture_substitutes(armv7)]} {
    puts stderr "offers.tcl: no table of CPU substitutes in $deken"
    exit 1
}

set ::deken::platform(os) {}
set ::deken::platform(machine) {}
set ::deken::platform(bits) {}
set ::deken::platform(floatsize) {}
::deken::set_platform $os $machine $bits $floatsize
foreach package $packages {
    lassign [::deken::utilities::parse_filename [file tail $package]] name version archs
    if {[::deken::architecture_match $archs]} {
        puts $package
    }
}
