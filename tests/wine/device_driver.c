/* A test-only kernel driver that stands in for GIVEIO under Wine: it creates
   the giveio device and its DOS name, accepts opens and closes, and unloads
   when stopped. It grants nothing; Wine cannot give a process port rights. */
#include <ddk/wdm.h>

static UNICODE_STRING device_name;
static UNICODE_STRING link_name;

static NTSTATUS WINAPI complete(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

static void WINAPI unload(PDRIVER_OBJECT driver) {
    IoDeleteSymbolicLink(&link_name);
    IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS WINAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
    PDEVICE_OBJECT device;
    NTSTATUS status;
    (void)registry_path;
    RtlInitUnicodeString(&device_name, L"\\Device\\giveio");
    RtlInitUnicodeString(&link_name, L"\\DosDevices\\giveio");
    status = IoCreateDevice(driver, 0, &device_name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    status = IoCreateSymbolicLink(&link_name, &device_name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = complete;
    driver->MajorFunction[IRP_MJ_CLOSE] = complete;
    driver->DriverUnload = unload;
    return STATUS_SUCCESS;
}
