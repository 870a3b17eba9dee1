// A module of an application that requires the library's named module.
module example.modular {
    requires com.orvi.nalt.pemra.common;
}
