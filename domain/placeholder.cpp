// Replaced as the domain library grows.
namespace panora { void domainLibraryAnchor() {} }
