/*
 * Each vocabulary is held twice: as named string_view constants in a struct, and as a fixed-size
 * std::array listing the same constants in the same order, which in_vocabulary searches.
 * defines_target_on_path then singles out, from the data-flow vocabulary, the transfers that
 * define their target. The constants view string literals, so they stay valid for the whole run
 * and compare by content, not address, against any std::string holding the same text. Some texts
 * occur in more than one vocabulary, so a text alone does not say which record field it came from.
 */
#pragma once
// The closed vocabularies of the resolution records: every text that a
// NameReference's resolution, a CallResolution's resolution, a
// DataAccessCandidate's operation and a DataFlowCandidate's transfer may
// hold. The texts are read by the path passes and printed unchanged, so a
// producer writes them through these names and never spells one itself.

#include <algorithm>
#include <array>
#include <string_view>

// How one occurrence of a name was classified (NameReference::resolution).
struct NameReferenceKind {
  // The constants follow the order of kNameReferenceKinds below; adding one at the same place in
  // both keeps the two lists easy to compare.
  static constexpr std::string_view kIntrinsicConstant = "intrinsic_constant";
  // Same text as CallResolutionKind::kIntrinsicOrHostFunction; the two constants are separate but
  // compare equal.
  static constexpr std::string_view kIntrinsicOrHostFunction = "intrinsic_or_host_function";
  static constexpr std::string_view kDeclaredSymbol = "declared_symbol";
  static constexpr std::string_view kExcelTypeLibraryConstantCandidate =
      "excel_type_library_constant_candidate";
  static constexpr std::string_view kPublicProjectSymbolCandidate =
      "public_project_symbol_candidate";
  static constexpr std::string_view kPublicEnumMemberCandidate = "public_enum_member_candidate";
  static constexpr std::string_view kResolvedPublicProjectSymbol = "resolved_public_project_symbol";
  static constexpr std::string_view kAmbiguousPublicProjectSymbol =
      "ambiguous_public_project_symbol";
  static constexpr std::string_view kUnresolvedNameOrImplicitVariant =
      "unresolved_name_or_implicit_variant";
  static constexpr std::string_view kResolvedModuleProcedure = "resolved_module_procedure";
  static constexpr std::string_view kFunctionResultAssignment = "function_result_assignment";
  static constexpr std::string_view kResolvedLocalLabel = "resolved_local_label";
  static constexpr std::string_view kUnresolvedLabel = "unresolved_label";
  static constexpr std::string_view kResolvedStandardModuleQualifier =
      "resolved_standard_module_qualifier";
  static constexpr std::string_view kPredeclaredClassDefaultInstanceReference =
      "predeclared_class_default_instance_reference";
  static constexpr std::string_view kVbaFileIoStatement = "vba_file_io_statement";
  static constexpr std::string_view kUnresolvedTypeofTypeReference =
      "unresolved_typeof_type_reference";
  static constexpr std::string_view kTypeofTypeReferenceCandidate =
      "typeof_type_reference_candidate";
  static constexpr std::string_view kResolvedQualifiedModuleSymbol =
      "resolved_qualified_module_symbol";
  static constexpr std::string_view kResolvedSelfModuleSymbol = "resolved_self_module_symbol";
  // Same text as the call kind of the same name.
  static constexpr std::string_view kUnresolvedQualifiedModuleMember =
      "unresolved_qualified_module_member";
  static constexpr std::string_view kQualifiedModuleProcedureReference =
      "qualified_module_procedure_reference";
  static constexpr std::string_view kResolvedSelfProcedureReference =
      "resolved_self_procedure_reference";
  static constexpr std::string_view kQualifiedModulePropertyWriteReference =
      "qualified_module_property_write_reference";
  static constexpr std::string_view kResolvedSelfPropertyWriteReference =
      "resolved_self_property_write_reference";
  static constexpr std::string_view kTypedObjectPropertyWriteReference =
      "typed_object_property_write_reference";
  static constexpr std::string_view kTypedObjectMemberCallReference =
      "typed_object_member_call_reference";
  // A variable of a typed receiver that no module implements, read or
  // written: the texts of the call kinds of those names.
  static constexpr std::string_view kResolvedTypedObjectMember = "resolved_typed_object_member";
  static constexpr std::string_view kResolvedTypedObjectPropertyWriteCandidate =
      "resolved_typed_object_property_write_candidate";
  static constexpr std::string_view kInterfacePropertyReadReference =
      "interface_property_read_reference";
  static constexpr std::string_view kInterfacePropertyWriteReference =
      "interface_property_write_reference";
  // Written by record_unresolved_member for a member outside Excel's object model, or for any
  // member under a host other than Excel, e.g. «obj.Value» or «rs!Name».
  static constexpr std::string_view kMemberOrHostPropertyUnresolved =
      "member_or_host_property_unresolved";
  // Written by record_unresolved_member under the Excel host when the member's key is in Excel's
  // object model, indexed or not, e.g. «Range», «Value» or «Delete».
  static constexpr std::string_view kExcelObjectModelMemberCandidate =
      "excel_object_model_member_candidate";
  static constexpr std::string_view kDefaultMemberReceiverReference =
      "default_member_receiver_reference";
  static constexpr std::string_view kCallbynameMemberNameCandidate =
      "callbyname_member_name_candidate";
  static constexpr std::string_view kApplicationRunMacroNameCandidate =
      "application_run_macro_name_candidate";
  static constexpr std::string_view kApplicationOntimeProcedureNameCandidate =
      "application_ontime_procedure_name_candidate";
};
// Must list all 37 NameReferenceKind constants: more than 37 initializers fail to compile, fewer
// leave value-initialized trailing entries, and a constant not listed is rejected by
// in_vocabulary.
inline constexpr std::array<std::string_view, 37> kNameReferenceKinds = {
    NameReferenceKind::kIntrinsicConstant,
    NameReferenceKind::kIntrinsicOrHostFunction,
    NameReferenceKind::kDeclaredSymbol,
    NameReferenceKind::kExcelTypeLibraryConstantCandidate,
    NameReferenceKind::kPublicProjectSymbolCandidate,
    NameReferenceKind::kPublicEnumMemberCandidate,
    NameReferenceKind::kResolvedPublicProjectSymbol,
    NameReferenceKind::kAmbiguousPublicProjectSymbol,
    NameReferenceKind::kUnresolvedNameOrImplicitVariant,
    NameReferenceKind::kResolvedModuleProcedure,
    NameReferenceKind::kFunctionResultAssignment,
    NameReferenceKind::kResolvedLocalLabel,
    NameReferenceKind::kUnresolvedLabel,
    NameReferenceKind::kResolvedStandardModuleQualifier,
    NameReferenceKind::kPredeclaredClassDefaultInstanceReference,
    NameReferenceKind::kVbaFileIoStatement,
    NameReferenceKind::kUnresolvedTypeofTypeReference,
    NameReferenceKind::kTypeofTypeReferenceCandidate,
    NameReferenceKind::kResolvedQualifiedModuleSymbol,
    NameReferenceKind::kResolvedSelfModuleSymbol,
    NameReferenceKind::kUnresolvedQualifiedModuleMember,
    NameReferenceKind::kQualifiedModuleProcedureReference,
    NameReferenceKind::kResolvedSelfProcedureReference,
    NameReferenceKind::kQualifiedModulePropertyWriteReference,
    NameReferenceKind::kResolvedSelfPropertyWriteReference,
    NameReferenceKind::kTypedObjectPropertyWriteReference,
    NameReferenceKind::kTypedObjectMemberCallReference,
    NameReferenceKind::kResolvedTypedObjectMember,
    NameReferenceKind::kResolvedTypedObjectPropertyWriteCandidate,
    NameReferenceKind::kInterfacePropertyReadReference,
    NameReferenceKind::kInterfacePropertyWriteReference,
    NameReferenceKind::kMemberOrHostPropertyUnresolved,
    NameReferenceKind::kExcelObjectModelMemberCandidate,
    NameReferenceKind::kDefaultMemberReceiverReference,
    NameReferenceKind::kCallbynameMemberNameCandidate,
    NameReferenceKind::kApplicationRunMacroNameCandidate,
    NameReferenceKind::kApplicationOntimeProcedureNameCandidate,
};

// What one call site was bound to (CallResolution::resolution).
struct CallResolutionKind {
  static constexpr std::string_view kResolvedProjectProcedure = "resolved_project_procedure";
  static constexpr std::string_view kResolvedCrossModuleProcedure =
      "resolved_cross_module_procedure";
  static constexpr std::string_view kAmbiguousProcedureName = "ambiguous_procedure_name";
  static constexpr std::string_view kUnqualifiedProcedureRequiresQualification =
      "unqualified_procedure_requires_qualification";
  static constexpr std::string_view kInaccessiblePrivateProcedure =
      "inaccessible_private_procedure";
  static constexpr std::string_view kInaccessiblePrivateExternalDeclaration =
      "inaccessible_private_external_declaration";
  static constexpr std::string_view kResolvedExternalDeclaration = "resolved_external_declaration";
  static constexpr std::string_view kUnresolvedExternalOrHostCall =
      "unresolved_external_or_host_call";
  // Same text as NameReferenceKind::kIntrinsicOrHostFunction.
  static constexpr std::string_view kIntrinsicOrHostFunction = "intrinsic_or_host_function";
  // Written by record_unresolved_member under the Excel host for an object-model member followed
  // by "(", with no count when the list does not parse.
  static constexpr std::string_view kExcelObjectModelCallCandidate =
      "excel_object_model_call_candidate";
  static constexpr std::string_view kResolvedModuleEvent = "resolved_module_event";
  static constexpr std::string_view kEventDispatchCandidate = "event_dispatch_candidate";
  static constexpr std::string_view kUnresolvedRaiseeventTarget = "unresolved_raiseevent_target";
  static constexpr std::string_view kInvalidEventArgumentList = "invalid_event_argument_list";
  static constexpr std::string_view kResolvedSelfProcedure = "resolved_self_procedure";
  static constexpr std::string_view kResolvedQualifiedModuleProcedure =
      "resolved_qualified_module_procedure";
  static constexpr std::string_view kResolvedQualifiedModulePropertySetter =
      "resolved_qualified_module_property_setter";
  static constexpr std::string_view kResolvedSelfPropertySetter = "resolved_self_property_setter";
  static constexpr std::string_view kAmbiguousQualifiedModuleProcedure =
      "ambiguous_qualified_module_procedure";
  static constexpr std::string_view kAmbiguousQualifiedModulePropertySetter =
      "ambiguous_qualified_module_property_setter";
  // A module-qualified call whose module has no such member.
  static constexpr std::string_view kUnresolvedQualifiedModuleMember =
      "unresolved_qualified_module_member";
  static constexpr std::string_view kResolvedTypedObjectMember = "resolved_typed_object_member";
  static constexpr std::string_view kResolvedTypedObjectPropertySetter =
      "resolved_typed_object_property_setter";
  static constexpr std::string_view kResolvedTypedObjectPropertyWriteCandidate =
      "resolved_typed_object_property_write_candidate";
  static constexpr std::string_view kUnresolvedTypedObjectMember = "unresolved_typed_object_member";
  static constexpr std::string_view kAmbiguousTypedObjectMember = "ambiguous_typed_object_member";
  static constexpr std::string_view kInaccessiblePrivateObjectMember =
      "inaccessible_private_object_member";
  // Written by record_unresolved_member for a member of an undecided receiver that is indexed or
  // called as its statement; an unparsable list gives zero arguments and a count of 0 rather than
  // no count.
  static constexpr std::string_view kUnresolvedMemberCallCandidate =
      "unresolved_member_call_candidate";
  static constexpr std::string_view kInterfaceDispatchCandidate = "interface_dispatch_candidate";
  static constexpr std::string_view kIncompleteInterfaceDispatchCandidate =
      "incomplete_interface_dispatch_candidate";
  static constexpr std::string_view kAmbiguousInterfaceDispatchCandidates =
      "ambiguous_interface_dispatch_candidates";
  static constexpr std::string_view kInterfacePropertyGetDispatchCandidate =
      "interface_property_get_dispatch_candidate";
  static constexpr std::string_view kIncompleteInterfacePropertyGetDispatch =
      "incomplete_interface_property_get_dispatch";
  static constexpr std::string_view kAmbiguousInterfacePropertyGetDispatchCandidates =
      "ambiguous_interface_property_get_dispatch_candidates";
  static constexpr std::string_view kInterfacePropertySetDispatchCandidate =
      "interface_property_set_dispatch_candidate";
  static constexpr std::string_view kIncompleteInterfacePropertySetDispatch =
      "incomplete_interface_property_set_dispatch";
  static constexpr std::string_view kAmbiguousInterfacePropertySetDispatchCandidates =
      "ambiguous_interface_property_set_dispatch_candidates";
  static constexpr std::string_view kResolvedDefaultMemberCandidate =
      "resolved_default_member_candidate";
  static constexpr std::string_view kAmbiguousDefaultMemberCandidate =
      "ambiguous_default_member_candidate";
  static constexpr std::string_view kInvalidDefaultMemberArgumentList =
      "invalid_default_member_argument_list";
  static constexpr std::string_view kUnresolvedDefaultMemberIndex =
      "unresolved_default_member_index";
  static constexpr std::string_view kTypedLateBoundMemberCandidate =
      "typed_late_bound_member_candidate";
  static constexpr std::string_view kUnresolvedTypedLateBoundMember =
      "unresolved_typed_late_bound_member";
  static constexpr std::string_view kLateBoundArgumentShapeUnresolved =
      "late_bound_argument_shape_unresolved";
  static constexpr std::string_view kAmbiguousLateBoundMemberCandidates =
      "ambiguous_late_bound_member_candidates";
  static constexpr std::string_view kLiteralMacroTargetCandidate = "literal_macro_target_candidate";
  static constexpr std::string_view kDynamicMacroInvocationCandidate =
      "dynamic_macro_invocation_candidate";
  static constexpr std::string_view kAmbiguousLiteralMacroTargetCandidates =
      "ambiguous_literal_macro_target_candidates";
  static constexpr std::string_view kInvalidApplicationRunNamedArguments =
      "invalid_application_run_named_arguments";
  static constexpr std::string_view kExcelOntimeScheduleTargetCandidate =
      "excel_ontime_schedule_target_candidate";
  static constexpr std::string_view kDynamicExcelOntimeScheduleCandidate =
      "dynamic_excel_ontime_schedule_candidate";
  static constexpr std::string_view kAmbiguousExcelOntimeScheduleTargets =
      "ambiguous_excel_ontime_schedule_targets";
  static constexpr std::string_view kExcelOntimeCancelCandidate = "excel_ontime_cancel_candidate";
  static constexpr std::string_view kInvalidExcelOntimeRequiredArguments =
      "invalid_excel_ontime_required_arguments";
  // Same text as DataAccessOperation::kDynamicInvocationCandidate, so in_vocabulary accepts it
  // against both kCallResolutionKinds and kDataAccessOperations.
  static constexpr std::string_view kDynamicInvocationCandidate = "dynamic_invocation_candidate";
};
// 55 entries, one per constant above in declaration order, under the same sizing rule as
// kNameReferenceKinds.
inline constexpr std::array<std::string_view, 55> kCallResolutionKinds = {
    CallResolutionKind::kResolvedProjectProcedure,
    CallResolutionKind::kResolvedCrossModuleProcedure,
    CallResolutionKind::kAmbiguousProcedureName,
    CallResolutionKind::kUnqualifiedProcedureRequiresQualification,
    CallResolutionKind::kInaccessiblePrivateProcedure,
    CallResolutionKind::kInaccessiblePrivateExternalDeclaration,
    CallResolutionKind::kResolvedExternalDeclaration,
    CallResolutionKind::kUnresolvedExternalOrHostCall,
    CallResolutionKind::kIntrinsicOrHostFunction,
    CallResolutionKind::kExcelObjectModelCallCandidate,
    CallResolutionKind::kResolvedModuleEvent,
    CallResolutionKind::kEventDispatchCandidate,
    CallResolutionKind::kUnresolvedRaiseeventTarget,
    CallResolutionKind::kInvalidEventArgumentList,
    CallResolutionKind::kResolvedSelfProcedure,
    CallResolutionKind::kResolvedQualifiedModuleProcedure,
    CallResolutionKind::kResolvedQualifiedModulePropertySetter,
    CallResolutionKind::kResolvedSelfPropertySetter,
    CallResolutionKind::kAmbiguousQualifiedModuleProcedure,
    CallResolutionKind::kAmbiguousQualifiedModulePropertySetter,
    CallResolutionKind::kUnresolvedQualifiedModuleMember,
    CallResolutionKind::kResolvedTypedObjectMember,
    CallResolutionKind::kResolvedTypedObjectPropertySetter,
    CallResolutionKind::kResolvedTypedObjectPropertyWriteCandidate,
    CallResolutionKind::kUnresolvedTypedObjectMember,
    CallResolutionKind::kAmbiguousTypedObjectMember,
    CallResolutionKind::kInaccessiblePrivateObjectMember,
    CallResolutionKind::kUnresolvedMemberCallCandidate,
    CallResolutionKind::kInterfaceDispatchCandidate,
    CallResolutionKind::kIncompleteInterfaceDispatchCandidate,
    CallResolutionKind::kAmbiguousInterfaceDispatchCandidates,
    CallResolutionKind::kInterfacePropertyGetDispatchCandidate,
    CallResolutionKind::kIncompleteInterfacePropertyGetDispatch,
    CallResolutionKind::kAmbiguousInterfacePropertyGetDispatchCandidates,
    CallResolutionKind::kInterfacePropertySetDispatchCandidate,
    CallResolutionKind::kIncompleteInterfacePropertySetDispatch,
    CallResolutionKind::kAmbiguousInterfacePropertySetDispatchCandidates,
    CallResolutionKind::kResolvedDefaultMemberCandidate,
    CallResolutionKind::kAmbiguousDefaultMemberCandidate,
    CallResolutionKind::kInvalidDefaultMemberArgumentList,
    CallResolutionKind::kUnresolvedDefaultMemberIndex,
    CallResolutionKind::kTypedLateBoundMemberCandidate,
    CallResolutionKind::kUnresolvedTypedLateBoundMember,
    CallResolutionKind::kLateBoundArgumentShapeUnresolved,
    CallResolutionKind::kAmbiguousLateBoundMemberCandidates,
    CallResolutionKind::kLiteralMacroTargetCandidate,
    CallResolutionKind::kDynamicMacroInvocationCandidate,
    CallResolutionKind::kAmbiguousLiteralMacroTargetCandidates,
    CallResolutionKind::kInvalidApplicationRunNamedArguments,
    CallResolutionKind::kExcelOntimeScheduleTargetCandidate,
    CallResolutionKind::kDynamicExcelOntimeScheduleCandidate,
    CallResolutionKind::kAmbiguousExcelOntimeScheduleTargets,
    CallResolutionKind::kExcelOntimeCancelCandidate,
    CallResolutionKind::kInvalidExcelOntimeRequiredArguments,
    CallResolutionKind::kDynamicInvocationCandidate,
};

// The host operation or data access a candidate stands for
// (DataAccessCandidate::operation).
struct DataAccessOperation {
  static constexpr std::string_view kFileIoCandidate = "file_io_candidate";
  static constexpr std::string_view kFilesystemOperationCandidate =
      "filesystem_operation_candidate";
  static constexpr std::string_view kFilesystemMetadataReadCandidate =
      "filesystem_metadata_read_candidate";
  static constexpr std::string_view kProcessExecutionCandidate = "process_execution_candidate";
  static constexpr std::string_view kAutomationOrComObjectCandidate =
      "automation_or_com_object_candidate";
  static constexpr std::string_view kDynamicInvocationCandidate = "dynamic_invocation_candidate";
  static constexpr std::string_view kEnvironmentReadCandidate = "environment_read_candidate";
  static constexpr std::string_view kLegacyMacroExecutionCandidate =
      "legacy_macro_execution_candidate";
  static constexpr std::string_view kExternalApiCallCandidate = "external_api_call_candidate";
  static constexpr std::string_view kExcelEvaluateCandidate = "excel_evaluate_candidate";
  // Written by record_unresolved_member for an Excel range or list property that is not a write,
  // e.g. «x = ws.Cells(1, 2).Value».
  static constexpr std::string_view kReadCandidate = "read_candidate";
  // Written for the keys add, delete and resize wherever they stand, and for any other such
  // property that is an assignment target, e.g. «ws.Rows.Delete» and «ws.Range(r).Value = 5».
  static constexpr std::string_view kWriteCandidate = "write_candidate";
};
// 12 entries in declaration order; of these, record_unresolved_member writes only the last two.
inline constexpr std::array<std::string_view, 12> kDataAccessOperations = {
    DataAccessOperation::kFileIoCandidate,
    DataAccessOperation::kFilesystemOperationCandidate,
    DataAccessOperation::kFilesystemMetadataReadCandidate,
    DataAccessOperation::kProcessExecutionCandidate,
    DataAccessOperation::kAutomationOrComObjectCandidate,
    DataAccessOperation::kDynamicInvocationCandidate,
    DataAccessOperation::kEnvironmentReadCandidate,
    DataAccessOperation::kLegacyMacroExecutionCandidate,
    DataAccessOperation::kExternalApiCallCandidate,
    DataAccessOperation::kExcelEvaluateCandidate,
    DataAccessOperation::kReadCandidate,
    DataAccessOperation::kWriteCandidate,
};

// How a value moves (DataFlowCandidate::transfer).
struct DataFlowTransfer {
  // defines_target_on_path is true for it, so a later assignment to the same name ends what this
  // one decided.
  static constexpr std::string_view kAssignment = "assignment";
  // Also defines its target on a path, like kAssignment.
  static constexpr std::string_view kObjectAssignment = "object_assignment";
  static constexpr std::string_view kLoopControlWriteCandidate = "loop_control_write_candidate";
  static constexpr std::string_view kRedimArrayWriteCandidate = "redim_array_write_candidate";
  static constexpr std::string_view kRedimPreserveArrayWriteCandidate =
      "redim_preserve_array_write_candidate";
  static constexpr std::string_view kEraseArrayWriteCandidate = "erase_array_write_candidate";
  // Defines its target; a constant's initializer counts like an assignment for the path passes.
  static constexpr std::string_view kConstantInitializer = "constant_initializer";
  // Not a definition: defines_target_on_path returns false, so a read leaves an earlier definition
  // in force.
  static constexpr std::string_view kExpressionReadCandidate = "expression_read_candidate";
  // Defines its target, while kFileWriteCandidate below does not.
  static constexpr std::string_view kFileReadCandidate = "file_read_candidate";
  static constexpr std::string_view kFileWriteCandidate = "file_write_candidate";
  // Every argument-input transfer from here through kEventHandlerArgumentCandidate gives false in
  // defines_target_on_path.
  static constexpr std::string_view kProcedureArgumentInputCandidate =
      "procedure_argument_input_candidate";
  static constexpr std::string_view kPropertySetArgumentCandidate =
      "property_set_argument_candidate";
  static constexpr std::string_view kDefaultMemberArgumentInputCandidate =
      "default_member_argument_input_candidate";
  static constexpr std::string_view kLateBoundArgumentInputCandidate =
      "late_bound_argument_input_candidate";
  static constexpr std::string_view kExternalArgumentInputCandidate =
      "external_argument_input_candidate";
  static constexpr std::string_view kEventArgumentInputCandidate = "event_argument_input_candidate";
  static constexpr std::string_view kEventHandlerArgumentCandidate =
      "event_handler_argument_candidate";
  // None of the four optional-default transfers defines its target on a path.
  static constexpr std::string_view kOptionalExplicitDefaultArgumentCandidate =
      "optional_explicit_default_argument_candidate";
  static constexpr std::string_view kOptionalUnresolvedDefaultCandidate =
      "optional_unresolved_default_candidate";
  static constexpr std::string_view kOptionalDeclaredTypeDefaultCandidate =
      "optional_declared_type_default_candidate";
  static constexpr std::string_view kOptionalVariantOmissionError448Candidate =
      "optional_variant_omission_error_448_candidate";
  // Defines its target, whereas kNestedFunctionArgumentReturnCandidate below does not.
  static constexpr std::string_view kFunctionReturnCandidate = "function_return_candidate";
  static constexpr std::string_view kNestedFunctionArgumentReturnCandidate =
      "nested_function_argument_return_candidate";
  // This and the two byref-write transfers after it all define their target on a path.
  static constexpr std::string_view kByrefArgumentWrite = "byref_argument_write";
  static constexpr std::string_view kEventHandlerByrefWriteCandidate =
      "event_handler_byref_write_candidate";
  static constexpr std::string_view kDefaultMemberByrefWriteCandidate =
      "default_member_byref_write_candidate";
};
// 26 entries in declaration order, sized like the other arrays.
inline constexpr std::array<std::string_view, 26> kDataFlowTransfers = {
    DataFlowTransfer::kAssignment,
    DataFlowTransfer::kObjectAssignment,
    DataFlowTransfer::kLoopControlWriteCandidate,
    DataFlowTransfer::kRedimArrayWriteCandidate,
    DataFlowTransfer::kRedimPreserveArrayWriteCandidate,
    DataFlowTransfer::kEraseArrayWriteCandidate,
    DataFlowTransfer::kConstantInitializer,
    DataFlowTransfer::kExpressionReadCandidate,
    DataFlowTransfer::kFileReadCandidate,
    DataFlowTransfer::kFileWriteCandidate,
    DataFlowTransfer::kProcedureArgumentInputCandidate,
    DataFlowTransfer::kPropertySetArgumentCandidate,
    DataFlowTransfer::kDefaultMemberArgumentInputCandidate,
    DataFlowTransfer::kLateBoundArgumentInputCandidate,
    DataFlowTransfer::kExternalArgumentInputCandidate,
    DataFlowTransfer::kEventArgumentInputCandidate,
    DataFlowTransfer::kEventHandlerArgumentCandidate,
    DataFlowTransfer::kOptionalExplicitDefaultArgumentCandidate,
    DataFlowTransfer::kOptionalUnresolvedDefaultCandidate,
    DataFlowTransfer::kOptionalDeclaredTypeDefaultCandidate,
    DataFlowTransfer::kOptionalVariantOmissionError448Candidate,
    DataFlowTransfer::kFunctionReturnCandidate,
    DataFlowTransfer::kNestedFunctionArgumentReturnCandidate,
    DataFlowTransfer::kByrefArgumentWrite,
    DataFlowTransfer::kEventHandlerByrefWriteCandidate,
    DataFlowTransfer::kDefaultMemberByrefWriteCandidate,
};
// The transfers that define their target for a later read on a path, so a
// later one ends what an earlier one decided. Loop control variables, ReDim
// and Erase neither define nor kill a name.
constexpr bool defines_target_on_path(std::string_view transfer) {
  // Exact, case-sensitive comparisons against eight texts; any other transfer, and any text
  // outside the vocabulary, gives false. Being constexpr, it can also be checked in a
  // static_assert.
  return transfer == DataFlowTransfer::kAssignment ||
         transfer == DataFlowTransfer::kObjectAssignment ||
         transfer == DataFlowTransfer::kFileReadCandidate ||
         transfer == DataFlowTransfer::kConstantInitializer ||
         transfer == DataFlowTransfer::kByrefArgumentWrite ||
         transfer == DataFlowTransfer::kFunctionReturnCandidate ||
         transfer == DataFlowTransfer::kEventHandlerByrefWriteCandidate ||
         transfer == DataFlowTransfer::kDefaultMemberByrefWriteCandidate;
}
// Whether a text belongs to its vocabulary.
template <size_t N>
constexpr bool in_vocabulary(const std::array<std::string_view, N>& words, std::string_view text) {
  // A linear search comparing content, so the match is exact and case-sensitive: "Write_Candidate"
  // is not in kDataAccessOperations. Being constexpr, it works at compile time; a hit only says
  // the text is in this array, and "intrinsic_or_host_function" is found in both
  // kNameReferenceKinds and kCallResolutionKinds.
  return std::find(words.begin(), words.end(), text) != words.end();
}
