#!/usr/bin/perl
# Prints the ProductVersion string of a PE file's version resource, read from
# the file itself: the resource directory, RT_VERSION's first name and
# language, then the VS_VERSIONINFO tree down to the string. A walk of our own
# because llvm-windres, the resource compiler of the ARM64 build, cannot read
# resources back out of an image.
use strict;
use warnings;

my ($path) = @ARGV;
open(my $in, '<:raw', $path) or die "cannot open $path: $!\n";
my $image = do { local $/; <$in> };
close $in;

sub u16 { unpack('v', substr($image, $_[0], 2)) }
sub u32 { unpack('V', substr($image, $_[0], 4)) }

my $pe = u32(0x3c);
die "$path is not a PE file\n" unless substr($image, $pe, 4) eq "PE\0\0";
my $sections = u16($pe + 6);
my $optional = $pe + 24;
my $directories = $optional + (u16($optional) == 0x20b ? 112 : 96);
my $resource_rva = u32($directories + 2 * 8);
die "$path has no resources\n" unless $resource_rva;
my $table = $optional + u16($pe + 20);
sub offset {
    my ($rva) = @_;
    for my $i (0 .. $sections - 1) {
        my $header = $table + 40 * $i;
        my ($address, $raw_size, $raw) = (u32($header + 12), u32($header + 16), u32($header + 20));
        return $raw + $rva - $address if $rva >= $address && $rva < $address + $raw_size;
    }
    die "RVA $rva lies in no section of $path\n";
}
my $root = offset($resource_rva);

# The entry of a resource directory with the given id, or its first one.
sub entry {
    my ($directory, $id) = @_;
    my $count = u16($directory + 12) + u16($directory + 14);
    for my $i (0 .. $count - 1) {
        my $at = $directory + 16 + 8 * $i;
        return u32($at + 4) if !defined $id || u32($at) == $id;
    }
    die "no resource $id in $path\n";
}
my $names = $root + (entry($root, 16) & 0x7fffffff);
my $languages = $root + (entry($names) & 0x7fffffff);
my $data = $root + entry($languages);
my ($start, $size) = (offset(u32($data)), u32($data + 4));

# A version block: length, value length, type, key (UTF-16, NUL-ended), value,
# children, each part aligned to 4 bytes from the resource's start.
sub align { $start + (($_[0] - $start + 3) & ~3) }
sub key {
    my ($at) = @_;
    my $key = '';
    for (;; $at += 2) {
        my $unit = u16($at);
        last unless $unit;
        $key .= chr($unit);
    }
    return ($key, $at + 2);
}
sub find {
    my ($at, $end, @path) = @_;
    while ($at < $end) {
        my ($length, $value_length, $type) = (u16($at), u16($at + 2), u16($at + 4));
        last unless $length;
        my ($key, $after) = key($at + 6);
        my $value = align($after);
        if ($key eq $path[0]) {
            if (@path == 1) {
                my $text = substr($image, $value, 2 * $value_length);
                $text = join '', map { chr } unpack('v*', $text);
                $text =~ s/\0.*//s;
                return $text;
            }
            my $children = align($value + ($type ? 2 * $value_length : $value_length));
            return find($children, $at + $length, @path[1 .. $#path]);
        }
        $at = align($at + $length);
    }
    return undef;
}
my ($root_key, $after) = key($start + 6);
die "no VS_VERSION_INFO in $path\n" unless $root_key eq 'VS_VERSION_INFO';
my $children = align(align($after) + u16($start + 2));
# StringFileInfo holds one table per language; the first is ours.
my $tables = align((key($children + 6))[1]);
my $version = find($tables + 0, $start + $size, (key($tables + 6))[0], 'ProductVersion');
die "no ProductVersion in $path\n" unless defined $version;
print "$version\n";
