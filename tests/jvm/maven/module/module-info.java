// A module of an application that requires the library by its automatic module name.
module example.modular {
    requires com.orvi.nalt.pemra.common;
}
